/*
 * Runs a function on a pthread with a chosen stack size and joins that thread before returning.
 * trampoline receives the function's address through the void* argument and calls it.
 */
#include "platform/StackThread.h"

#include <pthread.h>

namespace bkf::platform {

namespace {

void* trampoline(void* arg)
{
    (*static_cast<std::function<void()> const*>(arg))();
    return nullptr;
}

}  // namespace

std::expected<void, SystemError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> const& work)
{
    pthread_attr_t attributes;
    if (int const error = pthread_attr_init(&attributes); error != 0)
        return std::unexpected(SystemError{"pthread_attr_init", error});
    pthread_t thread;
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    // Changes along with error, so that the SystemError names the step that failed.
    char const* call = "pthread_attr_setstacksize";
    if (error == 0) {
        // Only the address of work is handed over; the join below keeps it valid until the thread
        // ends. trampoline puts the const back.
        error = pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&work));
        call = "pthread_create";
    }
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(SystemError{call, error});
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace bkf::platform
