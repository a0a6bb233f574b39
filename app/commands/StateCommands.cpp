#include "app/commands/StateCommands.h"

#include "app/commands/AppState.h"
#include "core/concurrency/Await.h"

namespace bkf::commands {

namespace {

// A change is queued where the command is called (in the order the page made them) and saved
// on the blocking pool: a save may wait on another process's lock, and the window's thread
// never does.
// A change whose save failed stays in memory (the page shows it as not yet saved) and is
// written again on a timer until a save succeeds.
template <class T>
Task<std::expected<T, StateError>> saved(AppState* s, StateStore::Pending<T> pending)
{
    auto save = [pending = std::move(pending)]() mutable { return pending.save(); };
    auto result = co_await run_on(s->blocking, s->tasks, std::move(save));
    if (s->store->has_unsaved())
        s->save_retry->failed();
    co_return result;
}

}  // namespace

Task<Answer<LocalStateView>> get_local_state(AppState* s) { co_return s->store->view(); }

Task<Answer<bool>> toggle_favorite(AppState* s, std::string id)
{
    auto const result = co_await saved(s, s->store->queue_toggle_favorite(id));
    if (!result)
        co_return std::unexpected(CommandError::storage(result.error()));
    if (!*result)
        co_return std::unexpected(CommandError::make("invalid_server_id", "Not a valid server id."));
    co_return **result;
}

Task<Answer<Settings>> update_settings(AppState* s, Settings settings)
{
    Settings const stored = bounded_settings(settings);
    auto const result = co_await saved(s, s->store->queue_update_settings(settings));
    if (!result)
        co_return std::unexpected(CommandError::storage(result.error()));
    // With the setting now off, this update clears what Discord shows.
    if (!stored.discordPresence)
        s->announce(PresenceBrowsing{0});
    co_return stored;
}

Task<Answer<std::nullptr_t>> clear_history(AppState* s)
{
    auto const result = co_await saved(s, s->store->queue_clear_history());
    if (!result)
        co_return std::unexpected(CommandError::storage(result.error()));
    co_return nullptr;
}

Task<Answer<InstallIdentity>> get_install_identity(AppState* s)
{
    co_return bkf::get_install_identity(s->debug() ? Debugging::On : Debugging::Off, *s->store, s->machine_id);
}

Task<Answer<bool>> is_debug_mode(AppState* s) { co_return s->debug(); }

}  // namespace bkf::commands
