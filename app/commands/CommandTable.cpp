#include "app/commands/AppState.h"
#include "app/commands/CommandBridge.h"
#include "app/commands/IntegrationCommands.h"
#include "app/commands/ServerIdArgument.h"
#include "core/ServerId.h"

#include <array>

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

Prepared no_args(CommandOutcome (*run)(AppState&)) { return PreparedCommand(run); }

// --- Catalogue.
Prepared list_servers_cmd(CommandArgs const& args)
{
    auto query = args.required<ServerQuery>("query");
    if (!query)
        return std::unexpected(query.error());
    return [query = *query](AppState& s) -> CommandOutcome {
        auto page = list_servers(s.catalogue(), query);
        if (!page)
            return std::unexpected(CommandError::from(page.error()));
        // The servers are already encoded; room for them and the few members around them.
        return ok(*page, page->servers.text.size() + 1024);
    };
}

Prepared get_server_cmd(CommandArgs const& args)
{
    return with_id_argument(args, [](AppState& s, std::string const& id) { return from_api(get_server(s.catalogue(), id)); });
}

Prepared get_servers_cmd(CommandArgs const& args)
{
    auto ids = args.required<std::vector<std::string>>("ids");
    if (!ids)
        return std::unexpected(ids.error());
    return [ids = *ids](AppState& s) { return ok(get_servers(s.catalogue(), ids)); };
}

Prepared get_server_history_cmd(CommandArgs const& args)
{
    auto id = args.required<std::string>("id");
    if (!id)
        return std::unexpected(id.error());
    auto range = args.required<HistoryRange>("range");
    if (!range)
        return std::unexpected(range.error());
    return [id = *id, range = *range](AppState& s) {
        return with_server_id(id, [&](std::string const& normal) {
            return from_api(get_server_history(s.catalogue(), normal, range));
        });
    };
}

// --- Local state.
Prepared toggle_favorite_cmd(CommandArgs const& args)
{
    auto id = args.required<std::string>("id");
    if (!id)
        return std::unexpected(id.error());
    return [id = *id](AppState& s) -> CommandOutcome {
        auto result = s.store->toggle_favorite(id);
        if (!result)
            return std::unexpected(CommandError::storage(result.error()));
        if (!*result)
            return std::unexpected(CommandError::make("invalid_server_id", "Not a valid server id."));
        return ok(**result);
    };
}

Prepared update_settings_cmd(CommandArgs const& args)
{
    auto settings = args.required<Settings>("settings");
    if (!settings)
        return std::unexpected(settings.error());
    return [settings = *settings](AppState& s) -> CommandOutcome {
        auto [stored, error] = s.store->update_settings(settings);
        if (error)
            return std::unexpected(CommandError::storage(*error));
        // With the setting now off, this update clears what Discord shows.
        if (!stored.discordPresence)
            s.announce(PresenceBrowsing{0});
        return ok(stored);
    };
}

std::array<CommandSpec, 20> const kTable = {{
    {"list_servers", Exec::Task, list_servers_cmd},
    {"get_server", Exec::Task, get_server_cmd},
    {"get_servers", Exec::Task, get_servers_cmd},
    {"get_server_history", Exec::Task, get_server_history_cmd},
    {"get_status", Exec::Task, [](CommandArgs const&) { return no_args([](AppState& s) { return ok(get_status(s.catalogue())); }); }},
    {"get_fleet_now", Exec::Task, [](CommandArgs const&) { return no_args([](AppState& s) { return from_api(get_fleet_now(s.catalogue())); }); }},
    {"list_ping_sites", Exec::Task, [](CommandArgs const&) { return no_args([](AppState& s) { return from_api(list_ping_sites(s.catalogue())); }); }},
    {"ping_regions", Exec::Task, prepare_ping_regions},
    {"ping_server", Exec::Task, prepare_ping_server},
    {"get_mod_readiness", Exec::Task, prepare_get_mod_readiness},
    {"join_server", Exec::Task, prepare_join_server},
    {"launch_game", Exec::Task, prepare_launch_game},
    {"open_server_page", Exec::Task, prepare_open_server_page},
    {"open_discord_invite", Exec::Task, prepare_open_discord_invite},
    {"get_local_state", Exec::Direct, [](CommandArgs const&) { return no_args([](AppState& s) { return ok(s.store->view()); }); }},
    {"toggle_favorite", Exec::Direct, toggle_favorite_cmd},
    {"update_settings", Exec::Direct, update_settings_cmd},
    {"clear_history", Exec::Direct, [](CommandArgs const&) {
         return no_args([](AppState& s) -> CommandOutcome {
             if (auto cleared = s.store->clear_history(); !cleared)
                 return std::unexpected(CommandError::storage(cleared.error()));
             return std::string("null");
         });
     }},
    {"get_install_identity", Exec::Direct, [](CommandArgs const&) {
         return no_args([](AppState& s) { return ok(get_install_identity(s.debug(), *s.store, s.machine_id)); });
     }},
    {"is_debug_mode", Exec::Direct, [](CommandArgs const&) { return no_args([](AppState& s) { return ok(s.debug()); }); }},
}};

}  // namespace

std::span<CommandSpec const> command_table() { return kTable; }

}  // namespace bkf
