#include "platform/FileMonitor.h"
#include "platform/MainThread.h"

#include "tests/support/TempDir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

using namespace bkf;
using namespace std::chrono_literals;

namespace {

// Turns the main loop for a while.
void turn_loop_for(std::chrono::milliseconds span)
{
    auto const until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until)
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(1ms);
}

}  // namespace

// Another program writing the state file in place, or rewriting it thousands of times, is
// heard once it has finished: one reload and one event for the page, not one per write.
TEST(FileMonitor, ABurstOfChangesIsToldOnceItSettles)
{
    platform::mark_main_thread();
    test::TempDir dir;
    auto const path = dir / "launcher-state.json";
    test::write_file(path, "{}");
    int told = 0;
    auto monitor = platform::FileMonitor::create(
        path, [&] { ++told; }, 200ms);
    ASSERT_TRUE(monitor);
    turn_loop_for(50ms);
    for (int i = 0; i < 300; ++i) {
        test::write_file(path, std::string(static_cast<std::size_t>(i), 'x'));
        while (g_main_context_iteration(nullptr, FALSE)) { }
    }
    turn_loop_for(1s);
    EXPECT_GE(told, 1);
    EXPECT_LE(told, 2);
}
