#pragma once

// The catalogue's commands: the list, one server, a batch of servers, a server's history, the
// service's status, the fleet's figures and the ping sites.

#include "app/commands/CommandArguments.h"
#include "app/commands/CommandDeclaration.h"
#include "core/catalogue/Catalogue.h"

#include <string>
#include <vector>

namespace bkf::commands {

Task<Answer<ServerListPage>> list_servers(AppState* s, ServerQuery query);
Task<Answer<ServerDetail>> get_server(AppState* s, std::string id);
Task<Answer<std::vector<ServerSummary>>> get_servers(AppState* s, std::vector<std::string> ids);
Task<Answer<ServerHistory>> get_server_history(AppState* s, ServerHistoryArguments arguments);
Task<Answer<ApiStatus>> get_status(AppState* s);
Task<Answer<FleetNow>> get_fleet_now(AppState* s);
Task<Answer<std::vector<PingSite>>> list_ping_sites(AppState* s);

}  // namespace bkf::commands

namespace bkf {

// A list reply carries hundreds of kilobytes of servers already encoded: its writer reserves
// room for them and the few members around them.
inline std::size_t reply_size_hint(ServerListPage const& page) { return page.servers.text.size() + 1024; }

}  // namespace bkf
