#include "platform/MainThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace bkf::platform {

namespace {

// The main thread of the process: a fact about the process, set once as the window starts.
std::atomic<std::thread::id> g_main_thread{};

}  // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

#if defined(BKF_CHECK_THREADS) || !defined(NDEBUG)
void expect_main_thread(char const* what)
{
    if (on_main_thread())
        return;
    std::fprintf(stderr, "brackenfield-launcher: %s off the main thread\n", what);
    std::fflush(stderr);
    std::abort();
}
#endif

}  // namespace bkf::platform
