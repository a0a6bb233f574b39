/*
 * Builds the AppState the launcher runs on and sends the first request for the server list.
 * setup_app_state settles the folders, loads the store, and then makes the API client, whose
 * transport later provides the timers for both the slot watcher and the save retry. What the
 * caller puts in the options takes the place of the platform's own folders and services. The
 * caller starts the watcher and calls prefetch_first_page itself, once setup has succeeded.
 */
#include "app/lib/Startup.h"

#include "BuildConfig.h"
#include "app/commands/CatalogueEffects.h"
#include "app/lib/DebugFlag.h"
#include "core/Try.h"
#include "core/api/BaseUrl.h"
#include "core/i18n/Language.h"
#include "integration/addons/AddonsFolder.h"
#include "integration/presence/DiscordIpcClient.h"
#include "platform/DesktopLanguages.h"
#include "platform/DiscordPipe.h"
#include "platform/Folders.h"
#include "platform/MachineId.h"

#include <cstdlib>

namespace bkf {

namespace {

// A check of the slot alert: the detail as the inspector gets it, cache and all.
Task<std::expected<ServerDetail, ApiError>> watched_detail(Catalogue c, std::string id)
{
    CO_TRY(auto detail, co_await request_server_detail(c, std::move(id)));
    // Only the server part of the answer goes to the watcher; the rest of the detail is dropped.
    co_return std::move(detail.server);
}

}  // namespace

// Callbacks made here keep the raw state pointer. That holds because the state lives on the heap:
// returning the unique_ptr moves ownership, not the object. A client that cannot be created is the
// one error returned, and the half-built state is destroyed with it.
std::expected<std::unique_ptr<AppState>, StartupError> setup_app_state(StartupOptions options)
{
    auto state = std::make_unique<AppState>(options.runtime ? options.runtime : std::make_shared<Runtime>());
    // A caller that names its own config folder gets no platform folder at all. With config_dir
    // set and cache_dir empty, for example, no last-page cache is made.
    bool const platform_folders = !options.config_dir && options.use_platform_config_dir;
    std::optional<std::filesystem::path> config_dir = options.config_dir;
    std::optional<std::filesystem::path> cache_dir = options.cache_dir;
    std::optional<std::filesystem::path> state_dir = options.state_dir;
    if (platform_folders) {
        config_dir = platform::application_config_dir(config::kApplicationIdentifier);
        if (!cache_dir)
            cache_dir = platform::application_cache_dir(config::kApplicationIdentifier);
        if (!state_dir)
            state_dir = platform::application_state_dir(config::kApplicationIdentifier);
    }
    state->store = StateStore::load(config_dir, now_unix_secs, options.state_lock_wait);

    state->machine_id = options.machine_id ? options.machine_id : MachineIdSource(platform::read_machine_id);
    // The id needs the loaded store and the machine id source, and the client takes it at
    // creation, so these three steps keep this order.
    std::string const install_id = effective_install_id(*state->store, state->machine_id);

    char const* base = std::getenv("BKF_API_BASE_URL");
    auto api = ApiClient::create(base_url_candidate(base ? std::optional<std::string_view>(base) : std::nullopt), install_id,
                                 std::move(options.api));
    if (!api)
        return std::unexpected(StartupError{api.error()});
    state->api = std::move(*api);
    state->service_is_local = names_this_machine(state->api->base_url());
    if (cache_dir)
        state->last_page = std::make_unique<LastPageCache>(*cache_dir, state->api->base_url(), state->blocking);
    state->catalogue_listener = std::make_unique<CatalogueEffects>(*state);
    state->views = options.views;
    if (!state->views && state_dir)
        state->views = std::make_shared<ViewStore>(*state_dir);
    // A view store handed in by the caller was made without a pool, so it gets this state's pool
    // here too.
    if (state->views)
        state->views->write_on(state->blocking);
    state->desktop_language = options.desktop_language ? *options.desktop_language
                                                       : std::string(best_shipped_language(platform::desktop_language_names()));

    SlotWatchServices watching;
    watching.fetch = [s = state.get()](std::string id) { return watched_detail(s->catalogue(), std::move(id)); };
    watching.after = [transport = state->api->transport()](std::chrono::milliseconds delay, Job job) {
        transport->after(delay, std::move(job));
    };
    watching.now = [] { return LastPageCache::now_unix_millis(); };
    watching.freed = std::move(options.slot_freed);
    watching.changed = std::move(options.watches_changed);
    // Made but not yet running: the window's activate calls start() once it owns the state.
    state->watcher = std::make_unique<SlotWatcher>(state_dir, state->blocking, std::move(watching), options.watch_pace);

    std::vector<SaveRetry::Store> unsaved;
    // Each entry pairs a question with a retry. The result of the save is dropped, since
    // has_unsaved tells what is still left.
    unsaved.push_back(
        {[s = state.get()] { return s->store->has_unsaved(); }, [s = state.get()] { (void)s->store->save_unsaved(); }});
    unsaved.push_back({[s = state.get()] { return s->watcher->has_unsaved(); }, [s = state.get()] { s->watcher->save_again(); }});
    state->save_retry =
        std::make_unique<SaveRetry>([transport = state->api->transport()](std::chrono::milliseconds delay,
                                                                          Job job) { transport->after(delay, std::move(job)); },
                                    state->blocking, std::move(unsaved), options.save_retry_period);

    DiscordIpcOptions discord;
    discord.application_id = discord_application_id(std::getenv("BKF_DISCORD_APP_ID"), config::kDiscordApplicationId);
    discord.site_home_page = std::string(config::kSiteOrigin) + "/";
    discord.folders = platform::discord_ipc_folders();
    state->presence_worker =
        std::make_unique<PresenceWorker>(state->presence, [discord](std::shared_ptr<platform::Interrupt> const& interrupt) {
            // Copied for each connection, because connect consumes its options and the interrupt
            // differs per call.
            auto options = discord;
            options.interrupt = interrupt;
            return std::unique_ptr<DiscordSession>(DiscordIpcSession::connect(std::move(options)));
        });

    state->debug = [] { return debug_enabled(); };
    // From here on, a null option selects the system's own service.
    state->opener = options.opener ? options.opener : platform::system_uri_opener();
    state->prober = options.prober ? options.prober : std::make_shared<IcmpProber>();
    state->resolver = options.resolver ? options.resolver : std::make_shared<SystemResolver>();
    state->environment = options.environment ? options.environment : process_environment();
    return state;
}

ServerQuery first_page_query(AppState& state)
{
    ServerQuery query;
    if (auto remembered = state.views ? state.views->view() : std::nullopt)
        query = remembered->query;
    // Set after the remembered query is copied, so they override it: a view left on page 4 with 25
    // per page opens on page 1 with the size from Settings.
    query.page = 1;
    query.perPage = state.store->view().settings.perPage;
    return query;
}

void prefetch_first_page(AppState& state)
{
    // The page is about to ask for the page an earlier run kept; this answer must not replace it first.
    if (state.last_page)
        state.last_page->keep_earlier_until_loaded();
    // Nothing waits for the answer: it lands in the response cache.
    start_here(list_servers(state.catalogue(), first_page_query(state)), [](auto&&...) {});
}

}  // namespace bkf
