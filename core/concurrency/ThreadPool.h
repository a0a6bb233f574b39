#pragma once

#include "core/concurrency/Executor.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace bkf {

// A bounded pool: threads are started on demand, up to `max_threads`, and then reused; work
// beyond that waits in the queue.
class ThreadPool final : public Executor {
public:
    ThreadPool(std::string name, std::size_t max_threads);
    ~ThreadPool() override;
    ThreadPool(ThreadPool const&) = delete;
    ThreadPool& operator=(ThreadPool const&) = delete;

    void post(Job job) override;
    bool runs_this_thread() const override;

    template <class F>
    auto submit(F&& f) -> std::future<std::invoke_result_t<F>>
    {
        using Result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(f));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

    // Runs what is queued, then joins the threads. Work posted afterwards runs at once on the
    // posting thread, so nothing handed to a stopped pool is lost.
    void stop();

    std::size_t thread_count() const;

private:
    void worker_loop();

    std::string m_name;
    std::size_t m_max_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
    bool m_stopped = false;
};

}  // namespace bkf
