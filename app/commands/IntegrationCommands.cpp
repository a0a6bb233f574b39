#include "app/commands/IntegrationCommands.h"

#include "core/Try.h"

#include "BuildConfig.h"
#include "app/commands/AppState.h"
#include "app/commands/ServerIdArgument.h"
#include "core/ServerId.h"
#include "core/concurrency/Await.h"
#include "integration/addons/AddonsFolder.h"
#include "integration/addons/ModReadiness.h"
#include "integration/launch/SteamLaunch.h"

#include <algorithm>

namespace bkf {

namespace {

using Prepared = std::expected<PreparedCommand, Rejection>;

}  // namespace

bool is_valid_invite_code(std::string_view code)
{
    return code.size() >= 2 && code.size() <= 64 && std::ranges::all_of(code, [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

namespace {

Task<CommandOutcome> ping_regions_task(AppState& s)
{
    auto sites = co_await request_ping_sites(*s.api);
    if (!sites)
        co_return std::unexpected(CommandError::from(sites.error()));
    auto measured = co_await measure_sites(s.latency(), std::move(*sites));
    json::JsonWriter w;
    w.begin_object();
    for (auto const& [id, result] : measured) {
        w.key(id);
        w.raw(json::encode_json(result));
    }
    w.end_object();
    co_return std::move(w).take();
}

Task<CommandOutcome> ping_server_task(AppState& s, std::string id)
{
    auto detail = co_await request_server_detail(*s.api, std::move(id));
    if (!detail)
        co_return std::unexpected(CommandError::from(detail.error()));
    auto result = co_await measure_server_host(s.latency(), std::move(detail->server.host));
    co_return json::encode_json(result);
}

Task<CommandOutcome> get_mod_readiness_task(AppState& s, std::string id)
{
    auto detail = co_await request_server_detail(*s.api, std::move(id));
    if (!detail)
        co_return std::unexpected(CommandError::from(detail.error()));
    std::optional<ModReadiness> readiness;
    std::string failure;
    try {
        readiness = co_await run_on(s.blocking, s.tasks, [&s, &mods = detail->server.mods] {
            return scan_readiness(find_addons_dir(s.environment), mods);
        });
    } catch (std::exception const& e) {
        failure = e.what();
    } catch (...) {
        failure = "the scan stopped unexpectedly";
    }
    if (!readiness)
        co_return std::unexpected(CommandError::logged("scan_failed", "Could not check locally installed mods.", failure));
    co_return json::encode_json(*readiness);
}

// The opener and the state file block; they run on the blocking pool.
Task<CommandOutcome> join_server_task(AppState& s, std::string id, std::string name)
{
    std::string const uri = join_uri(id);
    s.announce(PresenceJoining{name});
    auto const opened = co_await run_on(s.blocking, s.tasks, [&] {
        auto result = s.opener->open(uri);
        s.store->record_launch(id, name, result.has_value());
        return result;
    });
    if (!opened)
        co_return std::unexpected(CommandError::logged(
            "launch_failed", "Could not hand the join request to Steam. Is Steam installed?", opened.error()));
    co_return json::to_json_string(uri);
}

Task<CommandOutcome> open_uri_task(AppState& s, std::string uri, std::string_view kind, std::string_view message,
                                   std::string success)
{
    auto const opened = co_await run_on(s.blocking, s.tasks, [&] { return s.opener->open(uri); });
    if (!opened)
        co_return std::unexpected(CommandError::logged(kind, message, opened.error()));
    co_return success;
}

Task<CommandOutcome> open_server_page_task(AppState& s, std::string id)
{
    std::string uri = std::string(config::kSiteOrigin) + "/servers/" + id;
    auto outcome = co_await open_uri_task(s, std::move(uri), "open_failed", "Could not open the Brackenfield page.", "null");
    co_return outcome;
}

}  // namespace

Prepared prepare_ping_regions(CommandArgs const&) { return PreparedCommand(ping_regions_task); }

Prepared prepare_ping_server(CommandArgs const& args) { return with_id_argument(args, ping_server_task); }

Prepared prepare_get_mod_readiness(CommandArgs const& args) { return with_id_argument(args, get_mod_readiness_task); }

Prepared prepare_join_server(CommandArgs const& args)
{
    auto raw = TRY(args.required<std::string>("id"));
    auto name = TRY(args.required<std::string>("name"));
    return [raw = std::move(raw), name = std::move(name)](AppState& s) {
        auto id = parse_server_id(raw);
        if (!id)
            return finished(std::unexpected(CommandError::from(id.error())));
        return join_server_task(s, std::move(*id), name);
    };
}

Prepared prepare_launch_game(CommandArgs const&)
{
    return PreparedCommand([](AppState& s) {
        return open_uri_task(s, launch_uri(), "launch_failed", "Could not start Arma Reforger through Steam.", "null");
    });
}

Prepared prepare_open_server_page(CommandArgs const& args) { return with_id_argument(args, open_server_page_task); }

Prepared prepare_open_discord_invite(CommandArgs const& args)
{
    auto code = TRY(args.required<std::string>("code"));
    return [code = std::move(code)](AppState& s) {
        if (!is_valid_invite_code(code))
            return finished(std::unexpected(CommandError::make("invalid_invite", "Not a valid Discord invite.")));
        return open_uri_task(s, std::string(config::kDiscordInviteOrigin) + "/" + code, "open_failed", "Could not open Discord.",
                             "null");
    };
}

}  // namespace bkf
