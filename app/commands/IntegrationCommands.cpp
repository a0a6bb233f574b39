#include "app/commands/IntegrationCommands.h"

#include "BuildConfig.h"
#include "app/commands/AppState.h"
#include "app/commands/ServerIdArgument.h"
#include "core/ServerId.h"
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

Prepared prepare_ping_regions(CommandArgs const&)
{
    return PreparedCommand([](AppState& s) -> CommandOutcome {
        auto sites = request_ping_sites(*s.api);
        if (!sites)
            return std::unexpected(CommandError::from(sites.error()));
        json::JsonWriter w;
        w.begin_object();
        for (auto const& [id, result] : measure_sites(s.latency(), *sites)) {
            w.key(id);
            w.raw(json::encode_json(result));
        }
        w.end_object();
        return std::move(w).take();
    });
}

Prepared prepare_ping_server(CommandArgs const& args)
{
    return with_id_argument(args, [](AppState& s, std::string const& id) -> CommandOutcome {
        auto detail = request_server_detail(*s.api, id);
        if (!detail)
            return std::unexpected(CommandError::from(detail.error()));
        return json::encode_json(measure_server_host(s.latency(), detail->server.host));
    });
}

Prepared prepare_get_mod_readiness(CommandArgs const& args)
{
    return with_id_argument(args, [](AppState& s, std::string const& id) -> CommandOutcome {
        auto detail = request_server_detail(*s.api, id);
        if (!detail)
            return std::unexpected(CommandError::from(detail.error()));
        auto scan = s.blocking.submit([&s, mods = std::move(detail->server.mods)] {
            return scan_readiness(find_addons_dir(s.environment), mods);
        });
        try {
            return json::encode_json(scan.get());
        } catch (std::exception const& e) {
            return std::unexpected(CommandError::logged("scan_failed", "Could not check locally installed mods.", e.what()));
        }
    });
}

Prepared prepare_join_server(CommandArgs const& args)
{
    auto raw = args.required<std::string>("id");
    if (!raw)
        return std::unexpected(raw.error());
    auto name = args.required<std::string>("name");
    if (!name)
        return std::unexpected(name.error());
    return [raw = *raw, name = *name](AppState& s) -> CommandOutcome {
        return with_server_id(raw, [&](std::string const& id) -> CommandOutcome {
            std::string const uri = join_uri(id);
            s.announce(PresenceJoining{name});
            auto const opened = s.opener->open(uri);
            s.store->record_launch(id, name, opened.has_value());
            if (!opened)
                return std::unexpected(CommandError::logged("launch_failed", "Could not hand the join request to Steam. Is Steam installed?",
                                                            opened.error()));
            return json::to_json_string(uri);
        });
    };
}

Prepared prepare_launch_game(CommandArgs const&)
{
    return PreparedCommand([](AppState& s) -> CommandOutcome {
        auto const opened = s.opener->open(launch_uri());
        if (!opened)
            return std::unexpected(CommandError::logged("launch_failed", "Could not start Arma Reforger through Steam.", opened.error()));
        return std::string("null");
    });
}

Prepared prepare_open_server_page(CommandArgs const& args)
{
    return with_id_argument(args, [](AppState& s, std::string const& id) -> CommandOutcome {
        auto const opened = s.opener->open(std::string(config::kSiteOrigin) + "/servers/" + id);
        if (!opened)
            return std::unexpected(CommandError::logged("open_failed", "Could not open the Brackenfield page.", opened.error()));
        return std::string("null");
    });
}

Prepared prepare_open_discord_invite(CommandArgs const& args)
{
    auto code = args.required<std::string>("code");
    if (!code)
        return std::unexpected(code.error());
    return [code = *code](AppState& s) -> CommandOutcome {
        if (!is_valid_invite_code(code))
            return std::unexpected(CommandError::make("invalid_invite", "Not a valid Discord invite."));
        auto const opened = s.opener->open(std::string(config::kDiscordInviteOrigin) + "/" + code);
        if (!opened)
            return std::unexpected(CommandError::logged("open_failed", "Could not open Discord.", opened.error()));
        return std::string("null");
    };
}

}  // namespace bkf
