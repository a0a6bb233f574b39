#pragma once

#include "core/concurrency/Executor.h"

#include <deque>
#include <mutex>

namespace bkf {

// Calls made one at a time and in the order they were queued, by whichever thread finds none
// running, with no lock held while a call runs. An owner queues a call while it holds its own
// lock (so the order is the order of its changes) and drains after letting the lock go: a
// listener then hears of the changes in the order they happened, whichever threads made them.
class SerialCalls {
public:
    void queue(Job call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    // Runs what is queued, unless another thread is running the calls already (it runs these too).
    void drain()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_running)
                return;
            m_running = true;
        }
        for (;;) {
            Job call;
            {
                std::lock_guard lock(m_mutex);
                if (m_calls.empty()) {
                    m_running = false;
                    return;
                }
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            try {
                call();
            } catch (...) {
                // A call that throws ends this drain, not every later one: the next drain
                // runs what is still queued.
                std::lock_guard lock(m_mutex);
                m_running = false;
                throw;
            }
        }
    }

private:
    std::mutex m_mutex;
    std::deque<Job> m_calls;
    bool m_running = false;
};

}  // namespace bkf
