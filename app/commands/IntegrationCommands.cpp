#include "app/commands/IntegrationCommands.h"

namespace bkf {

namespace {

std::expected<PreparedCommand, Rejection> not_built()
{
    return PreparedCommand([](AppState&) -> CommandOutcome {
        return std::unexpected(CommandError::make("unknown", "This command is not available yet."));
    });
}

}  // namespace

std::expected<PreparedCommand, Rejection> prepare_ping_regions(CommandArgs const&) { return not_built(); }
std::expected<PreparedCommand, Rejection> prepare_ping_server(CommandArgs const&) { return not_built(); }
std::expected<PreparedCommand, Rejection> prepare_get_mod_readiness(CommandArgs const&) { return not_built(); }
std::expected<PreparedCommand, Rejection> prepare_join_server(CommandArgs const&) { return not_built(); }
std::expected<PreparedCommand, Rejection> prepare_launch_game(CommandArgs const&) { return not_built(); }
std::expected<PreparedCommand, Rejection> prepare_open_server_page(CommandArgs const&) { return not_built(); }
std::expected<PreparedCommand, Rejection> prepare_open_discord_invite(CommandArgs const&) { return not_built(); }

}  // namespace bkf
