/*
 * Commands that give the page its start state and keep its last view and language. The start state
 * is gathered in two steps: stored records are read on the blocking pool, then the waiting link is
 * taken under its mutex. The view store may be absent, and the commands then still answer, with
 * nothing remembered.
 */
#include "app/commands/ViewCommands.h"

#include "app/commands/AppState.h"
#include "core/concurrency/Await.h"
#include "core/i18n/Language.h"

#include <utility>

namespace bkf::commands {

Task<Answer<StartState>> get_start_state(AppState* s)
{
    auto read = [s] {
        StartState out;
        if (s->views)
            out.view = s->views->view();
        if (s->last_page)
            out.lastPage = s->last_page->load();
        return out;
    };
    StartState start = co_await run_on(s->blocking, s->tasks, read);
    {
        // Taking the link and setting page_started under one lock means that another holder of
        // link_mutex sees both changes or neither.
        std::lock_guard lock(s->link_mutex);
        start.link = std::exchange(s->pending_link, std::nullopt);
        s->page_started = true;
    }
    co_return start;
}

Task<Answer<std::nullptr_t>> remember_view(AppState* s, RememberedView view)
{
    // A restart begins at the first page of whatever was shown.
    view.query.page = 1;
    if (s->views)
        s->views->remember_view(view);
    co_return nullptr;
}

Task<Answer<LanguageChoice>> get_language(AppState* s)
{
    co_return LanguageChoice{s->views ? s->views->language() : std::nullopt, s->desktop_language};
}

Task<Answer<LanguageChoice>> set_language(AppState* s, std::optional<std::string> language)
{
    // Left empty when no language is given, which is then remembered as no choice.
    std::optional<std::string> chosen;
    if (language) {
        auto shipped = shipped_language(*language);
        if (!shipped)
            co_return std::unexpected(CommandError::make("invalid_language", "Not a language the launcher ships."));
        chosen = std::string(*shipped);
    }
    if (s->views)
        s->views->remember_language(chosen);
    co_return LanguageChoice{chosen, s->desktop_language};
}

}  // namespace bkf::commands
