/*
 * Runs the commands that reach outside the launcher: latency measurements, the scan of installed
 * mods, and the opening of Steam, site and Discord addresses. An id or invite code from the page
 * is checked first, and a bad one ends the command before anything is requested or opened.
 * Blocking work goes through run_on to the blocking pool while the coroutine waits. When the
 * opener or the scan fails, the cause is logged and the page gets a fixed message.
 */
#include "app/commands/IntegrationCommands.h"

#include "BuildConfig.h"
#include "app/commands/AppState.h"
#include "core/ServerId.h"
#include "core/Try.h"
#include "core/concurrency/Await.h"
#include "integration/addons/AddonsFolder.h"
#include "integration/launch/SteamLaunch.h"

#include <algorithm>

namespace bkf {

bool is_valid_invite_code(std::string_view code)
{
    // With this set a code cannot hold "/", "?" or "%", so it stays one path segment when added to
    // the invite address. "ab-1" passes; "a" is too short.
    return code.size() >= 2 && code.size() <= 64 && std::ranges::all_of(code, [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

namespace {

// The opener blocks; it runs on the blocking pool.
Task<Answer<std::nullptr_t>> open_uri(AppState* s, std::string uri, std::string_view kind, std::string_view message)
{
    // The closure refers to `uri` in the coroutine's frame, which lives through the wait. `kind`
    // and `message` are only views, so callers must pass text that outlives the task; those here
    // pass literals.
    auto open = [s, &uri] { return s->opener->open(uri); };
    auto const opened = co_await run_on(s->blocking, s->tasks, open);
    if (!opened)
        co_return std::unexpected(CommandError::logged(kind, message, opened.error()));
    co_return nullptr;
}

}  // namespace

}  // namespace bkf

namespace bkf::commands {

Task<Answer<json::KeyedValues<PingResult>>> ping_regions(AppState* s)
{
    CO_TRY(auto sites, co_await request_ping_sites(s->catalogue()));
    auto measured = co_await measure_sites(s->latency(), std::move(sites));
    co_return json::KeyedValues<PingResult>{std::move(measured)};
}

Task<Answer<PingResult>> ping_server(AppState* s, std::string id)
{
    CO_TRY(auto normal, parse_server_id(id));
    CO_TRY(auto detail, co_await request_server_detail(s->catalogue(), std::move(normal)));
    // The host measured is the one in the catalogue's detail; the page supplies only the id.
    auto answer = co_await measure_server_host(s->latency(), std::move(detail.server.host));
    co_return answer;
}

Task<Answer<ModReadiness>> get_mod_readiness(AppState* s, std::string id)
{
    CO_TRY(auto normal, parse_server_id(id));
    CO_TRY(auto detail, co_await request_server_detail(s->catalogue(), std::move(normal)));
    // The scan reads the player's own folders: whatever stops it is told as a failed scan.
    auto scan = [s, &mods = detail.server.mods]() -> std::expected<ModReadiness, std::string> {
        // A standard exception becomes an error string here, so it takes the scan_failed branch
        // below instead of escaping from the job on the pool.
        try {
            return scan_readiness(find_addons_dir(s->environment), mods);
        } catch (std::exception const& e) {
            return std::unexpected(std::string(e.what()));
        }
    };
    auto readiness = co_await run_on(s->blocking, s->tasks, scan);
    if (!readiness)
        co_return std::unexpected(
            CommandError::logged("scan_failed", "Could not check locally installed mods.", readiness.error()));
    co_return std::move(*readiness);
}

Task<Answer<std::string>> join_server(AppState* s, JoinServerArguments arguments)
{
    CO_TRY(auto normal, parse_server_id(arguments.id));
    std::string const& name = arguments.name;
    std::string const uri = join_uri(normal);
    // Announced before the opener runs, so the joining state is sent even if the opener then
    // fails.
    s->announce(PresenceJoining{name});
    // The opener and the state file block; they run on the blocking pool.
    auto open = [&] {
        auto result = s->opener->open(uri);
        // A failed launch is recorded too, with false. If the store still holds unsaved changes a
        // retry is scheduled, but the answer to the join depends on the opener's result alone.
        s->store->record_launch(normal, name, result.has_value());
        if (s->store->has_unsaved())
            s->save_retry->failed();
        return result;
    };
    auto const opened = co_await run_on(s->blocking, s->tasks, open);
    if (!opened)
        co_return std::unexpected(CommandError::logged(
            "launch_failed", "Could not hand the join request to Steam. Is Steam installed?", opened.error()));
    co_return uri;
}

Task<Answer<std::nullptr_t>> launch_game(AppState* s)
{
    auto answer = co_await open_uri(s, launch_uri(), "launch_failed", "Could not start Arma Reforger through Steam.");
    co_return answer;
}

Task<Answer<std::nullptr_t>> open_server_page(AppState* s, std::string id)
{
    CO_TRY(auto normal, parse_server_id(id));
    auto answer = co_await open_uri(s, std::string(config::kSiteOrigin) + "/servers/" + normal, "open_failed",
                                    "Could not open the Brackenfield page.");
    co_return answer;
}

Task<Answer<std::nullptr_t>> open_discord_invite(AppState* s, std::string code)
{
    if (!is_valid_invite_code(code))
        co_return std::unexpected(CommandError::make("invalid_invite", "Not a valid Discord invite."));
    auto answer =
        co_await open_uri(s, std::string(config::kDiscordInviteOrigin) + "/" + code, "open_failed", "Could not open Discord.");
    co_return answer;
}

}  // namespace bkf::commands
