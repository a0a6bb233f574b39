#pragma once

#include <functional>

namespace bkf {

using Job = std::move_only_function<void()>;

// Somewhere to run a piece of work later: a pool's threads, an event loop, or the caller.
class Executor {
public:
    virtual ~Executor() = default;
    // Never blocks on the work itself; the job runs exactly once.
    virtual void post(Job job) = 0;
    // Whether the calling thread is one of this executor's own (work there needs no hand-off).
    virtual bool runs_this_thread() const { return false; }
};

// Runs each job at once on the posting thread: for tests and for work that is already where it
// belongs.
class InlineExecutor final : public Executor {
public:
    void post(Job job) override { job(); }
};

inline Executor& inline_executor()
{
    static InlineExecutor executor;
    return executor;
}

}  // namespace bkf
