#include "platform/MainQueue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace bkf;

namespace {

void settle_loop()
{
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

// Counts how often it was let go, and on which thread.
struct Sentinel {
    std::atomic<int>* gone;
    std::thread::id* where;
    ~Sentinel()
    {
        ++*gone;
        *where = std::this_thread::get_id();
    }
};

}  // namespace

// Work from other threads runs on the loop, each thread's in its order, never inside the hand-over.
TEST(MainQueue, RunsWorkFromEveryThreadOnTheLoopInOrder)
{
    platform::mark_main_thread();
    settle_loop();
    auto queue = platform::MainQueue::create();
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                EXPECT_TRUE(queue->dispatch([&seen, t, i] {
                    EXPECT_TRUE(platform::on_main_thread());
                    seen[static_cast<std::size_t>(t)].push_back(i);
                }));
        });
    for (auto& thread : threads)
        thread.join();
    bool ran_inside = false;
    queue->dispatch([&] { ran_inside = true; });
    EXPECT_FALSE(ran_inside);
    settle_loop();
    EXPECT_TRUE(ran_inside);
    for (auto const& one : seen) {
        ASSERT_EQ(one.size(), 100u);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(one[static_cast<std::size_t>(i)], i);
    }
    queue->close();
}

// Running the queue by hand (as the shutdown's drain does) takes its wake-up off the loop: none
// is left behind to run later against an owner that has gone.
TEST(MainQueue, RunningItByHandLeavesNoWakeUpOnTheLoop)
{
    platform::mark_main_thread();
    settle_loop();
    auto queue = platform::MainQueue::create();
    int ran = 0;
    queue->dispatch([&] { ++ran; });
    queue->run_queued();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(g_main_context_pending(nullptr));
    std::weak_ptr<platform::MainQueue> weak = queue;
    queue->dispatch([&] { ++ran; });
    queue->close();
    queue.reset();
    // Nothing attached still holds the queue, and nothing more runs.
    EXPECT_TRUE(weak.expired());
    settle_loop();
    EXPECT_EQ(ran, 1);
}

// Once closed, the queue refuses and says so; what it held and what it is handed are let go
// unrun, the refused job on the thread that handed it over. A handle kept after its owner let
// the queue go (a reply a caller still holds) stays safe.
TEST(MainQueue, AClosedQueueRefusesAndSaysSo)
{
    platform::mark_main_thread();
    settle_loop();
    auto queue = platform::MainQueue::create();
    std::atomic<int> gone{0};
    std::thread::id where;
    bool ran = false;
    queue->dispatch([&, s = std::make_shared<Sentinel>(&gone, &where)] { ran = true; });
    queue->close();
    EXPECT_EQ(gone.load(), 1);
    EXPECT_TRUE(queue->closed());

    std::shared_ptr<platform::MainThread> kept = queue;
    queue.reset();
    std::thread caller([&] {
        EXPECT_FALSE(kept->dispatch([&, s = std::make_shared<Sentinel>(&gone, &where)] { ran = true; }));
        EXPECT_EQ(where, std::this_thread::get_id());
    });
    caller.join();
    settle_loop();
    EXPECT_EQ(gone.load(), 2);
    EXPECT_FALSE(ran);
}
