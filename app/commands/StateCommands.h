#pragma once

// The commands of the local state: what is kept, the favourites, the settings, the history,
// the install's identity and the debug flag.

#include "app/commands/CommandDeclaration.h"
#include "core/identity/InstallIdentity.h"
#include "core/state/LocalState.h"

#include <string>

namespace bkf::commands {

Task<Answer<LocalStateView>> get_local_state(AppState* s);
Task<Answer<bool>> toggle_favorite(AppState* s, std::string id);
Task<Answer<Settings>> update_settings(AppState* s, Settings settings);
Task<Answer<std::nullptr_t>> clear_history(AppState* s);
Task<Answer<InstallIdentity>> get_install_identity(AppState* s);
Task<Answer<bool>> is_debug_mode(AppState* s);

}  // namespace bkf::commands
