#include "platform/MainQueue.h"

#include <glib.h>

#include <utility>

namespace bkf::platform {

namespace {

using Keep = std::shared_ptr<MainQueue>;

gboolean on_wake(gpointer data)
{
    // A copy: running the queue takes this wake-up off the loop, which lets its reference go.
    Keep const queue = *static_cast<Keep*>(data);
    queue->run_queued();
    return G_SOURCE_REMOVE;
}

void detach(void* wake)
{
    if (!wake)
        return;
    g_source_destroy(static_cast<GSource*>(wake));
    g_source_unref(static_cast<GSource*>(wake));
}

}  // namespace

std::shared_ptr<MainQueue> MainQueue::create() { return std::shared_ptr<MainQueue>(new MainQueue()); }

MainQueue::~MainQueue()
{
    // Every wake-up holds the queue, so none is attached by now.
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
}

bool MainQueue::dispatch(MainJob job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            m_jobs.push_back(std::move(job));
            if (m_wake)
                return true;
            // Attached to the default context, so it runs on the main thread's loop, always
            // later: nothing here runs the job where it was handed over.
            GSource* wake = g_idle_source_new();
            g_source_set_priority(wake, G_PRIORITY_DEFAULT);
            g_source_set_callback(wake, on_wake, new Keep(shared_from_this()),
                                  [](gpointer data) { delete static_cast<Keep*>(data); });
            g_source_attach(wake, nullptr);
            m_wake = wake;
            return true;
        }
    }
    // Refused: the job is let go here, outside the lock.
    return false;
}

void MainQueue::run_queued()
{
    expect_main_thread("the main queue run");
    std::deque<MainJob> jobs;
    void* wake = nullptr;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
        wake = std::exchange(m_wake, nullptr);
    }
    detach(wake);
    for (auto& job : jobs)
        job();
}

bool MainQueue::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.empty();
}

void MainQueue::close()
{
    expect_main_thread("the main queue closed");
    std::deque<MainJob> dropped;
    void* wake = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_jobs);
        wake = std::exchange(m_wake, nullptr);
    }
    detach(wake);
}

bool MainQueue::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

}  // namespace bkf::platform
