/*
 * Turns command names into code that can run. A table entry's function first decodes the arguments
 * into a PreparedCommand or a Rejection; running the former against AppState yields the outcome,
 * either JSON text or a CommandError. Short commands finish in place, while those that ask the
 * catalogue or save state are coroutines that wait on AppState's executors. The decoding functions
 * here touch no state, so a call they reject changes nothing.
 */
#include "app/commands/AppState.h"
#include "app/commands/CommandBridge.h"
#include "app/commands/IntegrationCommands.h"
#include "app/commands/ServerIdArgument.h"
#include "core/ServerId.h"
#include "core/Try.h"
#include "core/concurrency/Await.h"
#include "core/i18n/Language.h"

#include <array>
#include <utility>

namespace bkf {

namespace {

template <class T>
CommandOutcome ok(T const& value, std::size_t size_hint = 0)
{
    return json::encode_json(value, json::Layout::Compact, size_hint);
}

template <class T>
CommandOutcome from_api(std::expected<T, ApiError> const& result)
{
    if (!result)
        return std::unexpected(CommandError::from(result.error()));
    return ok(*result);
}

using Prepared = std::expected<PreparedCommand, Rejection>;

Prepared direct(CommandOutcome (*run)(AppState&))
{
    // finished() wraps an outcome already at hand as a task, so that immediate commands and
    // waiting ones have the same type.
    return PreparedCommand([run](AppState& s) { return finished(run(s)); });
}

Prepared task(Task<CommandOutcome> (*run)(AppState&)) { return PreparedCommand(run); }

template <class F>
Prepared direct_with(F run)
{
    return PreparedCommand([run = std::move(run)](AppState& s) { return finished(run(s)); });
}

// --- Catalogue.
Task<CommandOutcome> list_servers_task(AppState& s, ServerQuery query)
{
    auto page = co_await list_servers(s.catalogue(), std::move(query));
    if (!page)
        co_return std::unexpected(CommandError::from(page.error()));
    // The servers are already encoded; room for them and the few members around them.
    co_return ok(*page, page->servers.text.size() + 1024);
}

Prepared list_servers_cmd(CommandArgs const& args)
{
    auto query = TRY(args.required<ServerQuery>("query"));
    // The query is copied into the task's by-value parameter, so the coroutine frame owns it and
    // does not depend on this closure living through the waits.
    return [query = std::move(query)](AppState& s) { return list_servers_task(s, query); };
}

Task<CommandOutcome> get_server_task(AppState& s, std::string id)
{
    auto server = co_await get_server(s.catalogue(), std::move(id));
    co_return from_api(server);
}

Task<CommandOutcome> get_servers_task(AppState& s, std::vector<std::string> ids)
{
    auto servers = co_await get_servers(s.catalogue(), std::move(ids));
    co_return ok(servers);
}

Prepared get_servers_cmd(CommandArgs const& args)
{
    auto ids = TRY(args.required<std::vector<std::string>>("ids"));
    return [ids = std::move(ids)](AppState& s) { return get_servers_task(s, ids); };
}

Task<CommandOutcome> get_server_history_task(AppState& s, std::string id, HistoryRange range)
{
    auto history = co_await get_server_history(s.catalogue(), std::move(id), range);
    co_return from_api(history);
}

// Both arguments must decode before the id's form is looked at, so a malformed range is a
// Rejection whatever the id. An id of the wrong form is found only when the command runs, and is
// answered with an error envelope instead.
Prepared get_server_history_cmd(CommandArgs const& args)
{
    auto id = TRY(args.required<std::string>("id"));
    auto range = TRY(args.required<HistoryRange>("range"));
    return [raw = std::move(id), range](AppState& s) {
        auto normal = parse_server_id(raw);
        if (!normal)
            return finished(std::unexpected(CommandError::from(normal.error())));
        return get_server_history_task(s, std::move(*normal), range);
    };
}

Task<CommandOutcome> get_status_task(AppState& s)
{
    auto status = co_await get_status(s.catalogue());
    co_return ok(status);
}

Task<CommandOutcome> get_fleet_now_task(AppState& s)
{
    auto fleet = co_await get_fleet_now(s.catalogue());
    co_return from_api(fleet);
}

Task<CommandOutcome> list_ping_sites_task(AppState& s)
{
    auto sites = co_await list_ping_sites(s.catalogue());
    co_return from_api(sites);
}

// --- Local state. The change is queued where the command is called (in the order the page
// made them) and saved on the blocking pool: a save may wait on another process's lock, and
// the window's thread never does.
template <class T>
Task<std::expected<T, StateError>> saved(AppState& s, StateStore::Pending<T> pending)
{
    // The closure owns the pending change until the save is done; mutable lets save() alter it.
    auto save = [pending = std::move(pending)]() mutable { return pending.save(); };
    auto result = co_await run_on(s.blocking, s.tasks, std::move(save));
    co_return result;
}

// The saved result has three layers: a StateError when saving failed, an empty optional for an id
// that is not valid, else a bool that is encoded as true or false.
Task<CommandOutcome> toggle_favorite_task(AppState& s, StateStore::Pending<std::optional<bool>> pending)
{
    auto const result = co_await saved(s, std::move(pending));
    if (!result)
        co_return std::unexpected(CommandError::storage(result.error()));
    if (!*result)
        co_return std::unexpected(CommandError::make("invalid_server_id", "Not a valid server id."));
    co_return ok(**result);
}

Prepared toggle_favorite_cmd(CommandArgs const& args)
{
    auto id = TRY(args.required<std::string>("id"));
    // queue_toggle_favorite runs as an argument, before the task's body starts, so the change
    // takes its place in the queue on the calling thread and only the save waits. The id goes in
    // raw; an empty result from the store is what reports a bad one.
    return [id = std::move(id)](AppState& s) { return toggle_favorite_task(s, s.store->queue_toggle_favorite(id)); };
}

Task<CommandOutcome> update_settings_task(AppState& s, Settings stored, StateStore::Pending<void> pending)
{
    auto const result = co_await saved(s, std::move(pending));
    if (!result)
        co_return std::unexpected(CommandError::storage(result.error()));
    // With the setting now off, this update clears what Discord shows.
    if (!stored.discordPresence)
        s.announce(PresenceBrowsing{0});
    co_return ok(stored);
}

Prepared update_settings_cmd(CommandArgs const& args)
{
    auto settings = TRY(args.required<Settings>("settings"));
    return [settings](AppState& s) {
        // The page is answered with the bounded copy, so it sees the values after the limits were
        // applied; the queue receives the settings as decoded.
        return update_settings_task(s, bounded_settings(settings), s.store->queue_update_settings(settings));
    };
}

Task<CommandOutcome> clear_history_task(AppState& s, StateStore::Pending<void> pending)
{
    if (auto const result = co_await saved(s, std::move(pending)); !result)
        co_return std::unexpected(CommandError::storage(result.error()));
    co_return std::string("null");
}

// --- What the launcher keeps between runs besides the state file.
Task<CommandOutcome> get_start_state_task(AppState& s)
{
    // Loading may block, so it is done on the blocking pool; a null views or last_page leaves its
    // member at the default.
    StartState start = co_await run_on(s.blocking, s.tasks, [&s] {
        StartState out;
        if (s.views)
            out.view = s.views->view();
        if (s.last_page)
            out.lastPage = s.last_page->load();
        return out;
    });
    {
        // The link is taken after the load, so one that came in meanwhile is included. Emptying
        // pending_link and setting page_started under one lock means that another holder of
        // link_mutex sees both changes or neither; the exchange also keeps a second call from
        // receiving the same link.
        std::lock_guard lock(s.link_mutex);
        start.link = std::exchange(s.pending_link, std::nullopt);
        s.page_started = true;
    }
    // A remembered page with 50,000 bytes of encoded servers gives a hint of 52,048; without a
    // page the hint is 2048.
    std::size_t const servers = start.lastPage ? start.lastPage->page.servers.text.size() : 0;
    co_return ok(start, servers + 2048);
}

Prepared remember_view_cmd(CommandArgs const& args)
{
    auto view = TRY(args.required<RememberedView>("view"));
    // A restart begins at the first page of whatever was shown.
    view.query.page = 1;
    return direct_with([view](AppState& s) -> CommandOutcome {
        if (s.views)
            s.views->remember_view(view);
        return std::string("null");
    });
}

// --- The page's language, kept with the remembered view.
LanguageChoice language_choice(AppState const& s)
{
    return LanguageChoice{s.views ? s.views->language() : std::nullopt, s.desktop_language};
}

Prepared set_language_cmd(CommandArgs const& args)
{
    // Null is a valid argument and clears the choice: it leaves `chosen` empty, and that is what
    // gets remembered. An unknown language returns before remember_language, so the earlier choice
    // stays.
    auto language = TRY(args.required<std::optional<std::string>>("language"));
    return direct_with([language = std::move(language)](AppState& s) -> CommandOutcome {
        std::optional<std::string> chosen;
        if (language) {
            auto shipped = shipped_language(*language);
            if (!shipped)
                return std::unexpected(CommandError::make("invalid_language", "Not a language the launcher ships."));
            chosen = std::string(*shipped);
        }
        if (s.views)
            s.views->remember_language(chosen);
        return ok(LanguageChoice{chosen, s.desktop_language});
    });
}

// --- The slot alert. The watch is taken on the calling thread; the answer waits until the list
// is on disk, and a list that could not be saved is the storage error (the watch runs all the
// same, and the next change saves it).
Task<CommandOutcome> watch_server_task(AppState& s, std::string id, std::string name, std::uint32_t minutes)
{
    using Saved = std::expected<void, StateError>;
    // Two results come from one call: `watched` takes what watch() returns, the list or a refusal,
    // while `saved` arrives through the callback with the outcome of the write. The lambda may
    // capture by reference because the coroutine's frame keeps these locals over the wait.
    std::optional<std::expected<WatchList, WatchRefusal>> watched;
    auto const saved = co_await completion_of<Saved>(s.tasks, [&](Completion<Saved> done) {
        watched = s.watcher->watch(id, name, std::chrono::minutes(minutes),
                                   [done = std::move(done)](Saved const& outcome) mutable { done(outcome); });
    });
    // The refusal is looked at first, as without a watch the save result means nothing. Refusals
    // other than TooMany are told as a bad duration.
    if (!*watched) {
        if (watched->error() == WatchRefusal::TooMany)
            co_return std::unexpected(CommandError::make("watch_limit", "You can watch at most 10 servers at once."));
        co_return std::unexpected(CommandError::make("invalid_watch", "A watch lasts from 5 minutes to 24 hours."));
    }
    if (!saved)
        co_return std::unexpected(CommandError::storage(saved.error()));
    co_return ok(**watched);
}

Prepared watch_server_cmd(CommandArgs const& args)
{
    auto raw = TRY(args.required<std::string>("id"));
    auto name = TRY(args.required<std::string>("name"));
    auto minutes = TRY(args.required<std::uint32_t>("minutes"));
    return [raw = std::move(raw), name = std::move(name), minutes](AppState& s) {
        // The id is checked when the command runs, so a bad one gives an error envelope and not a
        // Rejection. `minutes` is not limited here beyond its type; the watcher decides.
        auto id = parse_server_id(raw);
        if (!id)
            return finished(std::unexpected(CommandError::from(id.error())));
        return watch_server_task(s, std::move(*id), name, minutes);
    };
}

Prepared cancel_watch_cmd(CommandArgs const& args)
{
    auto id = TRY(args.required<std::string>("id"));
    return direct_with([id = std::move(id)](AppState& s) -> CommandOutcome {
        // An id that is not watched (or not an id at all) leaves the list as it is.
        auto normal = parse_server_id(id);
        // The page gets a watch list in either case and no error, so cancelling twice does no
        // harm.
        return ok(normal ? s.watcher->cancel(*normal) : s.watcher->list());
    });
}

// The array's size is fixed: a new entry needs the 27 raised, or it does not compile, and a number
// too high leaves value-initialised entries at the end. toggle_favorite, update_settings and
// clear_history are Direct because their queue calls must run in the order the page made them. In
// the commands decoded above, the last string names a sole argument; get_server_history and
// watch_server take several and give none.
std::array<CommandSpec, 27> const kTable = {{
    {"list_servers", Exec::Task, list_servers_cmd, "query"},
    {"get_server", Exec::Task, [](CommandArgs const& a) { return with_id_argument(a, get_server_task); }, "id"},
    {"get_servers", Exec::Task, get_servers_cmd, "ids"},
    {"get_server_history", Exec::Task, get_server_history_cmd},
    {"get_status", Exec::Task, [](CommandArgs const&) { return task(get_status_task); }},
    {"get_fleet_now", Exec::Task, [](CommandArgs const&) { return task(get_fleet_now_task); }},
    {"list_ping_sites", Exec::Task, [](CommandArgs const&) { return task(list_ping_sites_task); }},
    {"ping_regions", Exec::Task, prepare_ping_regions},
    {"ping_server", Exec::Task, prepare_ping_server, "id"},
    {"get_mod_readiness", Exec::Task, prepare_get_mod_readiness, "id"},
    {"join_server", Exec::Task, prepare_join_server},
    {"launch_game", Exec::Task, prepare_launch_game},
    {"open_server_page", Exec::Task, prepare_open_server_page, "id"},
    {"open_discord_invite", Exec::Task, prepare_open_discord_invite, "code"},
    {"get_local_state", Exec::Direct, [](CommandArgs const&) { return direct([](AppState& s) { return ok(s.store->view()); }); }},
    {"toggle_favorite", Exec::Direct, toggle_favorite_cmd, "id"},
    {"update_settings", Exec::Direct, update_settings_cmd, "settings"},
    {"clear_history", Exec::Direct,
     [](CommandArgs const&) {
         return Prepared([](AppState& s) { return clear_history_task(s, s.store->queue_clear_history()); });
     }},
    {"get_install_identity", Exec::Direct,
     [](CommandArgs const&) {
         return direct([](AppState& s) {
             return ok(get_install_identity(s.debug() ? Debugging::On : Debugging::Off, *s.store, s.machine_id));
         });
     }},
    {"is_debug_mode", Exec::Direct, [](CommandArgs const&) { return direct([](AppState& s) { return ok(s.debug()); }); }},
    {"get_start_state", Exec::Task, [](CommandArgs const&) { return task(get_start_state_task); }},
    {"remember_view", Exec::Direct, remember_view_cmd, "view"},
    {"get_language", Exec::Direct, [](CommandArgs const&) { return direct([](AppState& s) { return ok(language_choice(s)); }); }},
    {"set_language", Exec::Direct, set_language_cmd, "language"},
    {"watch_server", Exec::Direct, watch_server_cmd},
    {"cancel_watch", Exec::Direct, cancel_watch_cmd, "id"},
    {"list_watches", Exec::Direct, [](CommandArgs const&) { return direct([](AppState& s) { return ok(s.watcher->list()); }); }},
}};

}  // namespace

// The span points into a static array, so callers may keep it for the life of the program.
std::span<CommandSpec const> command_table() { return kTable; }

}  // namespace bkf
