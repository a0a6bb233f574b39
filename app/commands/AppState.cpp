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
    // A view store that outlives this state (the window's, whose last placement comes as it
    // closes) keeps writing: on the runtime's pool while another owner keeps the runtime (the
    // window's run made it first), else where its writes are made, since the pools go with
    // this state.
    if (views && runtime.use_count() == 1)
        views->write_on(inline_executor());
}

}  // namespace bkf
