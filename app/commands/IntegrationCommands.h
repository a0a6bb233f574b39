#pragma once

// The commands of the game and community integration: latency, mod readiness, the Steam
// join hand-off and the openers.

#include "app/commands/CommandArguments.h"
#include "app/commands/CommandDeclaration.h"
#include "integration/addons/ModReadiness.h"
#include "integration/ping/Latency.h"

#include <string>
#include <string_view>

namespace bkf {

// 2 to 64 ASCII letters, digits, "-" or "_".
bool is_valid_invite_code(std::string_view code);

}  // namespace bkf

namespace bkf::commands {

Task<Answer<json::KeyedValues<PingResult>>> ping_regions(AppState* s);
Task<Answer<PingResult>> ping_server(AppState* s, std::string id);
Task<Answer<ModReadiness>> get_mod_readiness(AppState* s, std::string id);
// Answers with the steam: address handed to the opener.
Task<Answer<std::string>> join_server(AppState* s, JoinServerArguments arguments);
Task<Answer<std::nullptr_t>> launch_game(AppState* s);
Task<Answer<std::nullptr_t>> open_server_page(AppState* s, std::string id);
Task<Answer<std::nullptr_t>> open_discord_invite(AppState* s, std::string code);

}  // namespace bkf::commands
