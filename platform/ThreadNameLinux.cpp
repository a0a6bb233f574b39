/*
 * Names the calling thread, cutting the name to 15 bytes because pthread_setname_np refuses longer
 * ones.
 */
#include "platform/ThreadName.h"

#include <pthread.h>
#include <string>

namespace bkf::platform {

void set_current_thread_name(std::string_view name)
{
    std::string const shortened(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace bkf::platform
