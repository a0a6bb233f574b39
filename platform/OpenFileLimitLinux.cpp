/*
 * Lifts the soft limit to the hard limit, which needs no privilege; a failure leaves the limit as
 * it was.
 */
#include "platform/OpenFileLimit.h"

#include <sys/resource.h>

namespace bkf::platform {

void raise_open_file_limit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max)
        return;
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace bkf::platform
