#pragma once

#include "core/concurrency/ThreadPool.h"

#include <cstddef>

namespace bkf {

// The launcher's two pools, with one owner. It is made before anything that posts to them and
// let go after everything that does: the services that borrow a pool (the state, the view
// store, the kept first page, the slot watcher) hold the runtime or are gone before it.
// After `stop`, a job posted to a pool runs at once on the posting thread: at exit the last
// saves still have to happen, and refusing them would lose what the player changed.
class Runtime {
public:
    Runtime() = default;
    ~Runtime() { stop(); }
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    // Task commands run here between their waits. Requests, timers and echo requests wait on
    // the network and ping threads, not here, so any number of tasks may be in flight.
    ThreadPool tasks{"bkf-task", task_threads()};
    // Work that blocks: the files, the opener, the addons scan, the update check. Host names are
    // looked up on the resolver's own threads, never here.
    ThreadPool blocking{"bkf-blocking", 64};

    // Lets both pools run their work out and joins their threads. Tasks and blocking work hand
    // each other the rest of their work, so both are stopped before either is left.
    void stop()
    {
        tasks.stop();
        blocking.stop();
    }

    static std::size_t task_threads();
};

}  // namespace bkf
