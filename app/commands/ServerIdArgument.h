#pragma once

#include "app/commands/CommandBridge.h"
#include "core/ServerId.h"

#include <string>

namespace bkf {

// Runs `then` with the normalised id, or answers "invalid_server_id" without any other effect.
template <class Then>
CommandOutcome with_server_id(std::string const& raw, Then&& then)
{
    auto id = parse_server_id(raw);
    if (!id)
        return std::unexpected(CommandError::from(id.error()));
    return then(*id);
}

// A command whose only argument is `id`: the argument is decoded by the bridge, the server-id
// rule is applied first when the command runs.
template <class Then>
std::expected<PreparedCommand, Rejection> with_id_argument(CommandArgs const& args, Then then)
{
    auto raw = args.required<std::string>("id");
    if (!raw)
        return std::unexpected(raw.error());
    return [raw = *raw, then](AppState& s) -> CommandOutcome {
        return with_server_id(raw, [&](std::string const& id) { return then(s, id); });
    };
}

}  // namespace bkf
