#pragma once

#include "app/commands/AppState.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace bkf {

struct StartupOptions {
    // The pools the state's work runs on; a runtime of its own when none is given. The window
    // makes it first, so that what outlives the state (its view store) still has the pools.
    std::shared_ptr<Runtime> runtime;
    // The per-user configuration folder; by default the platform's.
    std::optional<std::filesystem::path> config_dir;
    bool use_platform_config_dir = true;
    // Where the last first page is cached and the view is remembered. By default the
    // platform's, unless a configuration folder is given (tests and benchmarks keep to theirs).
    std::optional<std::filesystem::path> cache_dir;
    std::optional<std::filesystem::path> state_dir;
    // The remembered view, when it was read before the window was made (its placement).
    std::shared_ptr<ViewStore> views;
    // The shipped language the desktop asks for, when the caller has read it already.
    std::optional<std::string> desktop_language;
    MachineIdSource machine_id;
    ApiClientOptions api;
    // Stand-ins for the system's services; the real ones by default.
    std::shared_ptr<UriOpener> opener;
    std::shared_ptr<Prober> prober;
    std::shared_ptr<Resolver> resolver;
    EnvironmentLookup environment;
    // What the slot alert does when a slot frees or its list changes by itself; the window
    // shows a notification and tells the page. The pace is the product's unless a test sets it.
    std::function<void(ServerWatch const&, ServerDetail const&)> slot_freed;
    std::function<void(WatchEvent const&)> watches_changed;
    SlotWatchPace watch_pace;
    // How long a save waits for another process's save of the state file.
    std::chrono::milliseconds state_lock_wait = kStateLockWait;
    // How often what could not be saved is written again.
    std::chrono::milliseconds save_retry_period{5000};
};

// The setup step: load the local state, compute the install id once, build the API client,
// start the presence worker and assemble the shared state. Fails only when the API client
// cannot be built, with the text to print.
// Why the launcher's services could not be set up: the API client could not be made.
struct StartupError {
    ApiError api;
    std::string text() const { return "could not initialise the API client: " + api.text(); }
};

std::expected<std::unique_ptr<AppState>, StartupError> setup_app_state(StartupOptions options = {});

// The query of the page's first list: the remembered view's, at page 1, with the stored page size.
ServerQuery first_page_query(AppState& state);

// Asks for the page's first list now, while the page loads; the page's own first request then
// finds it in the response cache (and the kept last page is renewed on the way).
void prefetch_first_page(AppState& state);

}  // namespace bkf
