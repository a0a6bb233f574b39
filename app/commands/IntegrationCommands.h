#pragma once

// The commands of the game and community integration: latency, mod readiness, the Steam
// join hand-off and the openers.

#include "app/commands/CommandBridge.h"

namespace bkf {

// 2 to 64 ASCII letters, digits, "-" or "_".
bool is_valid_invite_code(std::string_view code);

std::expected<PreparedCommand, Rejection> prepare_ping_regions(CommandArgs const& args);
std::expected<PreparedCommand, Rejection> prepare_ping_server(CommandArgs const& args);
std::expected<PreparedCommand, Rejection> prepare_get_mod_readiness(CommandArgs const& args);
std::expected<PreparedCommand, Rejection> prepare_join_server(CommandArgs const& args);
std::expected<PreparedCommand, Rejection> prepare_launch_game(CommandArgs const& args);
std::expected<PreparedCommand, Rejection> prepare_open_server_page(CommandArgs const& args);
std::expected<PreparedCommand, Rejection> prepare_open_discord_invite(CommandArgs const& args);

}  // namespace bkf
