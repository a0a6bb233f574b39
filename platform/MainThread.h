#pragma once

// The thread that runs the window's event loop. Toolkit and web engine objects belong to it:
// they are made, used and let go there, and other threads reach them only by handing work to
// it.

#include <functional>

namespace bkf::platform {

using MainJob = std::move_only_function<void()>;

class MainThread {
public:
    virtual ~MainThread() = default;
    // Queues `job` to run on the main thread, from any thread, in the order queued, and always
    // later: never inside this call, even when it is made on the main thread. False once the
    // main thread takes no more work (its loop has ended and what was queued has run): the job
    // is then let go unrun, on the calling thread.
    virtual bool dispatch(MainJob job) = 0;
};

// Marks the calling thread as the main thread.
void mark_main_thread();
bool on_main_thread();

// In builds that check threads (debug builds and the sanitizer builds of the window), stops the
// process with a message naming `what` when called off the main thread; elsewhere nothing.
#if defined(BKF_CHECK_THREADS) || !defined(NDEBUG)
void expect_main_thread(char const* what);
#else
inline void expect_main_thread(char const*) { }
#endif

}  // namespace bkf::platform
