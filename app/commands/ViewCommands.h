#pragma once

// The launcher's own commands for what it keeps between runs besides the state file: the view
// the page was left in, the last first page, a link given at start, and the page's language.

#include "app/commands/CommandDeclaration.h"
#include "core/records/ViewRecords.h"

#include <optional>
#include <string>

namespace bkf::commands {

Task<Answer<StartState>> get_start_state(AppState* s);
Task<Answer<std::nullptr_t>> remember_view(AppState* s, RememberedView view);
Task<Answer<LanguageChoice>> get_language(AppState* s);
Task<Answer<LanguageChoice>> set_language(AppState* s, std::optional<std::string> language);

}  // namespace bkf::commands

namespace bkf {

inline std::size_t reply_size_hint(StartState const& start)
{
    return (start.lastPage ? start.lastPage->page.servers.text.size() : 0) + 2048;
}

}  // namespace bkf
