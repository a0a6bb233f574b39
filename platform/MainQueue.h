#pragma once

// The main thread's queue: work handed to the main thread from any thread, run by its event
// loop. Whoever may hand work over later (a reply kept by a caller, a remote call's answer)
// holds the queue itself, so a handle that outlives the loop and the application is still safe
// to use: once the queue is closed it refuses, and says so.

#include "platform/MainThread.h"

#include <deque>
#include <memory>
#include <mutex>

namespace bkf::platform {

class MainQueue final : public MainThread, public std::enable_shared_from_this<MainQueue> {
public:
    static std::shared_ptr<MainQueue> create();
    ~MainQueue() override;
    MainQueue(MainQueue const&) = delete;
    MainQueue& operator=(MainQueue const&) = delete;

    bool dispatch(MainJob job) override;

    // On the main thread: runs what is queued now, in order. The loop's wake-up, if one is
    // attached, is taken off the loop, so none is left behind pointing at work already done.
    void run_queued();
    bool empty() const;
    // On the main thread: refuses every later job and lets go, unrun, the ones still queued.
    void close();
    bool closed() const;

private:
    MainQueue() = default;

    mutable std::mutex m_mutex;
    std::deque<MainJob> m_jobs;
    // The loop's wake-up while one is attached (a GSource*); it holds a reference to the queue.
    void* m_wake = nullptr;
    bool m_closed = false;
};

}  // namespace bkf::platform
