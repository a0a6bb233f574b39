/*
 * Runs posted jobs from one queue, guarded by one mutex that is released while a job runs. Posting
 * appends a job and may start a worker; workers take jobs from the front. Stopping lets the
 * workers empty the queue, joins them, then runs leftovers on the stopping thread, and from then
 * on posted jobs run on their caller.
 */
#include "core/concurrency/ThreadPool.h"

#include "platform/ThreadName.h"

namespace bkf {

ThreadPool::ThreadPool(std::string name, std::size_t max_threads)
    : m_name(std::move(name))
    , m_max_threads(max_threads == 0 ? 1 : max_threads)
{
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Taken out so the joins run without the mutex, which workers need to finish.
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (auto& thread : threads)
        thread.join();
    // A job that was running during the join may have posted more.
    std::unique_lock lock(m_mutex);
    m_stopped = true;
    while (!m_queue.empty()) {
        auto job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void ThreadPool::post(Job job)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_stopped) {
            lock.unlock();
            job();
            return;
        }
        m_queue.push_back(std::move(job));
        // A notified worker counts as idle until it wakes, so idle threads are weighed against
        // queued jobs: 1 idle and 2 queued starts another.
        if (!m_stopping && m_idle < m_queue.size() && m_threads.size() < m_max_threads)
            m_threads.emplace_back([this] { worker_loop(); });
    }
    m_wake.notify_one();
}

std::size_t ThreadPool::thread_count() const
{
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

namespace {

// The pool whose worker the current thread is, if any.
thread_local ThreadPool const* t_current_pool = nullptr;

}  // namespace

bool ThreadPool::runs_this_thread() const { return t_current_pool == this; }

void ThreadPool::worker_loop()
{
    t_current_pool = this;
    platform::set_current_thread_name(m_name);
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        // An empty queue here means stopping, so workers leave only once it is drained.
        if (m_queue.empty())
            return;
        auto job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace bkf
