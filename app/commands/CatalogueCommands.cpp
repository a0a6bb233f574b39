/*
 * Carries the catalogue's reads out as commands. A coroutine here builds a Catalogue over the
 * borrowed state, awaits the core function of the same name and hands back its value or its error.
 * Where one server is asked for, its id is parsed first, so a malformed id is answered before a
 * read starts.
 */
#include "app/commands/CatalogueCommands.h"

#include "app/commands/AppState.h"
#include "core/ServerId.h"
#include "core/Try.h"

namespace bkf::commands {

Task<Answer<ServerListPage>> list_servers(AppState* s, ServerQuery query)
{
    CO_TRY(auto page, co_await bkf::list_servers(s->catalogue(), std::move(query)));
    co_return page;
}

Task<Answer<ServerDetail>> get_server(AppState* s, std::string id)
{
    CO_TRY(auto normal, parse_server_id(id));
    CO_TRY(auto server, co_await bkf::get_server(s->catalogue(), std::move(normal)));
    co_return server;
}

Task<Answer<std::vector<ServerSummary>>> get_servers(AppState* s, std::vector<std::string> ids)
{
    // The ids go on unparsed, unlike a single server's id, so the batch read has to deal with
    // malformed ones itself.
    auto answer = co_await bkf::get_servers(s->catalogue(), std::move(ids));
    co_return answer;
}

Task<Answer<ServerHistory>> get_server_history(AppState* s, ServerHistoryArguments arguments)
{
    CO_TRY(auto normal, parse_server_id(arguments.id));
    CO_TRY(auto history, co_await bkf::get_server_history(s->catalogue(), std::move(normal), arguments.range));
    co_return history;
}

Task<Answer<ApiStatus>> get_status(AppState* s)
{
    auto status = co_await bkf::get_status(s->catalogue());
    co_return status;
}

Task<Answer<FleetNow>> get_fleet_now(AppState* s)
{
    CO_TRY(auto fleet, co_await bkf::get_fleet_now(s->catalogue()));
    co_return fleet;
}

Task<Answer<std::vector<PingSite>>> list_ping_sites(AppState* s)
{
    CO_TRY(auto sites, co_await bkf::list_ping_sites(s->catalogue()));
    co_return sites;
}

}  // namespace bkf::commands
