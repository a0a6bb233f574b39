#pragma once

// Every command the page may call, declared once: the twenty of the interface and the
// launcher's own. The dispatcher and the page's command layer (ui/src/lib/commands.ts, written
// by tools/typegen) are both derived from this table; adding a command means a line here and
// its function.

#include "app/commands/CatalogueCommands.h"
#include "app/commands/CommandDeclaration.h"
#include "app/commands/IntegrationCommands.h"
#include "app/commands/StateCommands.h"
#include "app/commands/ViewCommands.h"
#include "app/commands/WatchCommands.h"

#include <tuple>

namespace bkf {

// clang-format off
inline constexpr auto kCommandTable = std::tuple{
    // The catalogue.
    command("list_servers",         Runs::OnTaskPool, commands::list_servers, "query"),
    command("get_server",           Runs::OnTaskPool, commands::get_server, "id"),
    command("get_servers",          Runs::OnTaskPool, commands::get_servers, "ids"),
    command("get_server_history",   Runs::OnTaskPool, commands::get_server_history),
    command("get_status",           Runs::OnTaskPool, commands::get_status),
    command("get_fleet_now",        Runs::OnTaskPool, commands::get_fleet_now),
    command("list_ping_sites",      Runs::OnTaskPool, commands::list_ping_sites),
    // The game and the community.
    command("ping_regions",         Runs::OnTaskPool, commands::ping_regions),
    command("ping_server",          Runs::OnTaskPool, commands::ping_server, "id"),
    command("get_mod_readiness",    Runs::OnTaskPool, commands::get_mod_readiness, "id"),
    command("join_server",          Runs::OnTaskPool, commands::join_server),
    command("launch_game",          Runs::OnTaskPool, commands::launch_game),
    command("open_server_page",     Runs::OnTaskPool, commands::open_server_page, "id"),
    command("open_discord_invite",  Runs::OnTaskPool, commands::open_discord_invite, "code"),
    // The local state.
    command("get_local_state",      Runs::OnCaller,   commands::get_local_state),
    command("toggle_favorite",      Runs::OnCaller,   commands::toggle_favorite, "id"),
    command("update_settings",      Runs::OnCaller,   commands::update_settings, "settings"),
    command("clear_history",        Runs::OnCaller,   commands::clear_history),
    command("get_install_identity", Runs::OnCaller,   commands::get_install_identity),
    command("is_debug_mode",        Runs::OnCaller,   commands::is_debug_mode),
    // What the launcher keeps between runs, and the page's language.
    command("get_start_state",      Runs::OnTaskPool, commands::get_start_state),
    command("remember_view",        Runs::OnCaller,   commands::remember_view, "view"),
    command("get_language",         Runs::OnCaller,   commands::get_language),
    command("set_language",         Runs::OnCaller,   commands::set_language, "language"),
    // The slot alert.
    command("watch_server",         Runs::OnCaller,   commands::watch_server),
    command("cancel_watch",         Runs::OnCaller,   commands::cancel_watch, "id"),
    command("list_watches",         Runs::OnCaller,   commands::list_watches),
};
// clang-format on

}  // namespace bkf
