#include "core/concurrency/Task.h"
#include "core/concurrency/Await.h"
#include "core/concurrency/SerialCalls.h"
#include "core/concurrency/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <stdexcept>
#include <thread>

using namespace bkf;

namespace {

// Runs what is posted only when the test says so, on the test's thread.
class TaskTestExecutor final : public Executor {
public:
    void post(Job job) override { m_jobs.push_back(std::move(job)); }
    bool run_one()
    {
        if (m_jobs.empty())
            return false;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        job();
        return true;
    }
    void run_all()
    {
        while (run_one()) { }
    }
    std::size_t queued() const { return m_jobs.size(); }

private:
    std::deque<Job> m_jobs;
};

// Operations the test finishes by hand, in any order.
struct Pending {
    std::vector<std::optional<Completion<int>>> held;
    std::size_t running = 0;
    std::size_t most = 0;

    Task<int> operation(TaskTestExecutor& executor)
    {
        ++running;
        most = std::max(most, running);
        int const value =
            co_await completion_of<int>(executor, [this](Completion<int> done) { held.emplace_back(std::move(done)); });
        --running;
        co_return value;
    }
};

}  // namespace

TEST(Gather, ValuesComeInTheOrderOfTheTasksWhateverOrderTheyFinishIn)
{
    TaskTestExecutor executor;
    Pending pending;
    std::vector<Task<int>> tasks;
    for (int i = 0; i < 5; ++i)
        tasks.push_back(pending.operation(executor));
    std::optional<std::vector<int>> gathered;
    start_here(
        [](std::vector<Task<int>> tasks, TaskTestExecutor& executor) -> Task<std::vector<int>> {
            co_return co_await gather(std::move(tasks), 2, executor);
        }(std::move(tasks), executor),
        [&](std::optional<std::vector<int>> values, std::exception_ptr) { gathered = std::move(values); });
    // Only two wait at a time; finishing one lets the next start.
    EXPECT_EQ(pending.held.size(), 2u);
    (*std::exchange(pending.held[1], std::nullopt))(11);
    executor.run_all();
    EXPECT_EQ(pending.held.size(), 3u);
    for (std::size_t i : {2u, 0u}) {
        (*std::exchange(pending.held[i], std::nullopt))(static_cast<int>(10 + i));
        executor.run_all();
    }
    ASSERT_EQ(pending.held.size(), 5u);
    (*std::exchange(pending.held[4], std::nullopt))(14);
    (*std::exchange(pending.held[3], std::nullopt))(13);
    executor.run_all();
    EXPECT_LE(pending.most, 2u);
    ASSERT_TRUE(gathered.has_value());
    EXPECT_EQ(*gathered, (std::vector<int>{10, 11, 12, 13, 14}));

    gathered.reset();
    start_here(
        [](TaskTestExecutor& executor) -> Task<std::vector<int>> {
            co_return co_await gather(std::vector<Task<int>>{}, 4, executor);
        }(executor),
        [&](std::optional<std::vector<int>> values, std::exception_ptr) { gathered = std::move(values); });
    executor.run_all();
    EXPECT_EQ(gathered, std::vector<int>{});
}

TEST(Gather, TheFirstFailureFailsTheWholeOnceEveryTaskHasEnded)
{
    TaskTestExecutor executor;
    std::vector<std::optional<Completion<int>>> held;
    std::atomic<int> ended = 0;
    auto operation = [&]() -> Task<int> {
        int const value =
            co_await completion_of<int>(executor, [&](Completion<int> done) { held.emplace_back(std::move(done)); });
        ++ended;
        co_return value;
    };
    std::vector<Task<int>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(operation());
    std::exception_ptr failure;
    bool done = false;
    start_here(
        [](std::vector<Task<int>> tasks, TaskTestExecutor& executor) -> Task<std::vector<int>> {
            co_return co_await gather(std::move(tasks), 3, executor);
        }(std::move(tasks), executor),
        [&](std::optional<std::vector<int>>, std::exception_ptr f) {
            failure = f;
            done = true;
        });
    ASSERT_EQ(held.size(), 3u);
    held[1]->fail(std::make_exception_ptr(std::runtime_error("second")));
    held[1].reset();
    executor.run_all();
    EXPECT_FALSE(done) << "the whole failed before every task had ended";
    held[0]->fail(std::make_exception_ptr(std::runtime_error("first, later")));
    held[0].reset();
    (*std::exchange(held[2], std::nullopt))(3);
    executor.run_all();
    ASSERT_TRUE(done);
    EXPECT_EQ(ended.load(), 1);
    try {
        std::rethrow_exception(failure);
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "second");
    }
}

// An operation that loses its callback (drops it uncalled) fails the waiting task instead of
// leaving it, and whoever waits on it, suspended for ever.
TEST(Completion, ADroppedCompletionResumesItsTaskWithBrokenPromise)
{
    TaskTestExecutor executor;
    std::optional<Completion<int>> kept;
    std::exception_ptr failure;
    bool done = false;
    start_here(
        [](TaskTestExecutor& executor, std::optional<Completion<int>>& kept) -> Task<int> {
            co_return co_await completion_of<int>(executor, [&](Completion<int> done) { kept.emplace(std::move(done)); });
        }(executor, kept),
        [&](std::optional<int>, std::exception_ptr f) {
            failure = f;
            done = true;
        });
    EXPECT_FALSE(done);
    kept.reset();
    executor.run_all();
    ASSERT_TRUE(done);
    EXPECT_THROW(std::rethrow_exception(failure), BrokenPromise);

    // Dropped inside the start itself.
    done = false;
    start_here([](TaskTestExecutor& executor) -> Task<void> { co_await completion_of<void>(executor, [](Completion<void>) {}); }(
                                                  executor),
               [&](std::exception_ptr f) {
                   failure = f;
                   done = true;
               });
    executor.run_all();
    ASSERT_TRUE(done);
    EXPECT_THROW(std::rethrow_exception(failure), BrokenPromise);
}

// An operation that finishes while it is being started (on another thread, or at once) does
// not resume the task before the start has returned: what the start writes after starting the
// operation is there when the task goes on, and the task still goes on on its executor.
TEST(Completion, FinishingDuringTheStartWaitsForTheStartToReturn)
{
    ThreadPool pool("bkf-test", 2);
    for (int round = 0; round < 200; ++round) {
        std::promise<std::pair<int, bool>> seen;
        start_here(
            [](ThreadPool& pool) -> Task<std::pair<int, bool>> {
                int written_after = 0;
                std::thread::id starter;
                co_await completion_of<void>(pool, [&](Completion<void> done) {
                    starter = std::this_thread::get_id();
                    std::thread([done = std::move(done)]() mutable { done(); }).join();
                    written_after = 42;
                });
                co_return std::pair{written_after, std::this_thread::get_id() != starter};
            }(pool),
            [&](std::optional<std::pair<int, bool>> value, std::exception_ptr) { seen.set_value(*value); });
        auto const [value, elsewhere] = seen.get_future().get();
        ASSERT_EQ(value, 42);
        ASSERT_TRUE(elsewhere);
    }
}

// A task cancelled mid-wait (the operation it waits on is ended with a failure, as a stopping
// transport ends its requests) resumes with that failure and unwinds.
TEST(Completion, ATaskCancelledMidWaitResumesWithTheFailure)
{
    TaskTestExecutor executor;
    std::optional<Completion<int>> waiting;
    bool unwound = false;
    std::exception_ptr failure;
    start_here(
        [](TaskTestExecutor& executor, std::optional<Completion<int>>& waiting, bool& unwound) -> Task<int> {
            struct Unwind {
                bool& flag;
                ~Unwind() { flag = true; }
            } unwind{unwound};
            co_return co_await completion_of<int>(executor, [&](Completion<int> done) { waiting.emplace(std::move(done)); });
        }(executor, waiting, unwound),
        [&](std::optional<int>, std::exception_ptr f) { failure = f; });
    waiting->fail(std::make_exception_ptr(std::runtime_error("cancelled")));
    EXPECT_FALSE(unwound);
    executor.run_all();
    EXPECT_TRUE(unwound);
    EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
}

// A pool stopped while work is still being posted loses none of it: what is queued runs before
// stop returns, and what is posted afterwards runs at once on the posting thread.
TEST(ThreadPool, StoppingLosesNoWork)
{
    std::atomic<int> ran = 0;
    ThreadPool pool("bkf-test", 3);
    std::thread poster([&] {
        for (int i = 0; i < 2000; ++i)
            pool.post([&] { ++ran; });
    });
    pool.stop();
    poster.join();
    EXPECT_EQ(ran.load(), 2000);
    std::thread::id where;
    pool.post([&] { where = std::this_thread::get_id(); });
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(ThreadPool, ThreadsAreBoundedAndReused)
{
    ThreadPool pool("bkf-test", 2);
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::atomic<int> ran = 0;
    for (int i = 0; i < 50; ++i)
        pool.post([&ran, opened] {
            opened.wait();
            ++ran;
        });
    EXPECT_LE(pool.thread_count(), 2u);
    gate.set_value();
    pool.stop();
    EXPECT_EQ(ran.load(), 50);
}

// Calls queued under an owner's lock run in that order, one at a time, whichever threads drain.
TEST(SerialCalls, RunInTheOrderQueuedOneAtATime)
{
    SerialCalls calls;
    std::mutex owner;
    std::vector<int> heard;
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    int next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                {
                    std::lock_guard lock(owner);
                    calls.queue([&, n = next++] {
                        if (++inside > 1)
                            overlapped = true;
                        heard.push_back(n);
                        --inside;
                    });
                }
                calls.drain();
            }
        });
    for (auto& t : threads)
        t.join();
    calls.drain();
    ASSERT_EQ(heard.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(heard[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(overlapped.load());
}

// A call that throws reaches the thread that drained, and the calls after it still run.
TEST(SerialCalls, ACallThatThrowsStopsNothingAfterIt)
{
    SerialCalls calls;
    std::vector<int> heard;
    calls.queue([] { throw std::runtime_error("listener failed"); });
    calls.queue([&] { heard.push_back(1); });
    EXPECT_THROW(calls.drain(), std::runtime_error);
    calls.queue([&] { heard.push_back(2); });
    calls.drain();
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
}
