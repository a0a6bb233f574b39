#pragma once

#include "app/commands/CommandBridge.h"
#include "core/ServerId.h"
#include "core/Try.h"

#include <string>

namespace bkf {

// The command's work for a normalised id: a coroutine taking its arguments by value.
using WithServerId = Task<CommandOutcome> (*)(AppState&, std::string id);

// Runs `then` with the normalised id, or answers "invalid_server_id" without any other effect.
inline Task<CommandOutcome> with_server_id(AppState& state, std::string const& raw, WithServerId then)
{
    auto id = parse_server_id(raw);
    if (!id)
        return finished(std::unexpected(CommandError::from(id.error())));
    return then(state, std::move(*id));
}

// A command whose only argument is `id`: the argument is decoded by the bridge, the server-id
// rule is applied first when the command runs.
inline std::expected<PreparedCommand, Rejection> with_id_argument(CommandArgs const& args, WithServerId then)
{
    auto raw = TRY(args.required<std::string>("id"));
    return [raw = std::move(raw), then](AppState& s) { return with_server_id(s, raw, then); };
}

}  // namespace bkf
