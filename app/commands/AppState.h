#pragma once

#include "app/commands/SaveRetry.h"
#include "core/api/ApiClient.h"
#include "core/catalogue/Catalogue.h"
#include "core/catalogue/LastPageCache.h"
#include "core/concurrency/Runtime.h"
#include "core/identity/InstallIdentity.h"
#include "core/state/StateStore.h"
#include "core/state/ViewStore.h"
#include "core/watch/SlotWatcher.h"
#include "integration/addons/SteamLibraries.h"
#include "integration/ping/Latency.h"
#include "integration/presence/Presence.h"
#include "integration/presence/PresenceWorker.h"
#include "platform/UriOpener.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace bkf {

// The services that commands borrow, built once at start-up and kept for the life of the
// process.
struct AppState {
    explicit AppState(std::shared_ptr<Runtime> shared_runtime)
        : runtime(std::move(shared_runtime))
        , tasks(runtime->tasks)
        , blocking(runtime->blocking)
    {
    }
    AppState(AppState const&) = delete;
    AppState& operator=(AppState const&) = delete;

    // First, so it outlives every member here that borrows one of its pools.
    std::shared_ptr<Runtime> runtime;
    ThreadPool& tasks;
    ThreadPool& blocking;

    std::unique_ptr<StateStore> store;
    std::unique_ptr<ApiClient> api;
    // What the next start draws at once; none without a cache or state folder.
    std::unique_ptr<LastPageCache> last_page;
    ListPageMemo list_pages;
    // What is kept of what the catalogue reads (see CatalogueEffects); set at start-up.
    std::unique_ptr<CatalogueListener> catalogue_listener;
    std::shared_ptr<ViewStore> views;
    // The shipped language the desktop's languages ask for ("en" when none).
    std::string desktop_language = "en";
    // The slot alert's watches. Checking starts only in the window, which can show a
    // notification; elsewhere the list is only kept.
    std::unique_ptr<SlotWatcher> watcher;
    // Writes again, on a timer and at exit, what the state file and the watch list could not
    // take when their saves failed.
    std::unique_ptr<SaveRetry> save_retry;
    // A server link for the page, until the page has asked for its start state; links that
    // come later go to the page at once.
    std::mutex link_mutex;
    std::optional<OpenedLink> pending_link;
    bool page_started = false;
    PresenceQueue presence;
    std::unique_ptr<PresenceWorker> presence_worker;
    MachineIdSource machine_id;
    std::function<bool()> debug;
    std::shared_ptr<UriOpener> opener;
    std::shared_ptr<Prober> prober;
    std::shared_ptr<Resolver> resolver;
    // The service runs on this machine, so the loopback addresses it lists are measured.
    bool service_is_local = false;
    // Where the addons folder is looked for (BKF_ADDONS_DIR, HOME, ...).
    EnvironmentLookup environment;

    Catalogue catalogue();
    LatencyServices latency() { return LatencyServices{*prober, *resolver, tasks, service_is_local}; }
    void announce(PresenceKind const& kind) { update_presence(*store, presence, kind); }

    // Ends what is in flight (requests fail as offline, echoes as lost) and lets every task
    // finish; the services stay usable, their work failing at once.
    void stop();
    ~AppState();
};

}  // namespace bkf
