#include "app/commands/AppState.h"

namespace bkf {

Catalogue AppState::catalogue() { return Catalogue{*api, tasks, blocking, catalogue_listener.get(), &list_pages}; }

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
    // Once both pools have stopped, whatever is left runs on the thread that posts it.
    runtime->stop();
}

AppState::~AppState()
{
    // Later presence messages are dropped from here on.
    presence.close();
    stop();
}

}  // namespace bkf
