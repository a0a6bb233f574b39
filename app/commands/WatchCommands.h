#pragma once

// The slot alert's commands: watch a full server until a slot frees, stop watching, and the
// list of watches.

#include "app/commands/CommandArguments.h"
#include "app/commands/CommandDeclaration.h"
#include "core/records/WatchRecords.h"

#include <cstdint>
#include <string>

namespace bkf::commands {

Task<Answer<WatchList>> watch_server(AppState* s, WatchServerArguments arguments);
Task<Answer<WatchList>> cancel_watch(AppState* s, std::string id);
Task<Answer<WatchList>> list_watches(AppState* s);

}  // namespace bkf::commands
