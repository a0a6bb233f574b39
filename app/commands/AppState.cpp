#include "app/commands/AppState.h"

#include <algorithm>
#include <thread>

namespace bkf {

Catalogue AppState::catalogue() { return Catalogue{*api, tasks, blocking, catalogue_listener.get()}; }

std::size_t AppState::task_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8); }

void AppState::stop()
{
    // What was kept but not yet saved gets its last chance while the pools still run.
    if (save_retry)
        save_retry->at_exit();
    if (watcher)
        watcher->stop();
    if (api)
        api->stop();
    if (prober)
        prober->stop();
    if (resolver)
        resolver->stop();
    // Tasks and blocking work hand each other the rest of their work; once both pools have
    // stopped, whatever is left runs on the thread that posts it.
    tasks.stop();
    blocking.stop();
}

AppState::~AppState()
{
    // Later presence messages are dropped from here on.
    presence.close();
    stop();
    // The view store is shared with the window, which may outlive this state: its writes stop
    // going to the pools that are about to go, and run where they are made.
    if (views)
        views->write_on(inline_executor());
}

}  // namespace bkf
