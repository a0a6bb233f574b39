#include "app/commands/WatchCommands.h"

#include "app/commands/AppState.h"
#include "core/ServerId.h"
#include "core/Try.h"
#include "core/concurrency/Await.h"

namespace bkf::commands {

// The watch is taken on the calling thread; the answer waits until the list is on disk, and a
// list that could not be saved is the storage error (the watch runs all the same, and the next
// change saves it).
Task<Answer<WatchList>> watch_server(AppState* s, WatchServerArguments arguments)
{
    CO_TRY(auto normal, parse_server_id(arguments.id));
    std::string const& name = arguments.name;
    std::uint32_t const minutes = arguments.minutes;
    using Saved = std::expected<void, StateError>;
    std::optional<std::expected<WatchList, WatchRefusal>> watched;
    auto const saved = co_await completion_of<Saved>(s->tasks, [&](Completion<Saved> done) {
        watched = s->watcher->watch(
            normal, name, std::chrono::minutes(minutes),
            // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): a lambda, not a coroutine (see .clang-tidy)
            [done = std::move(done)](Saved outcome) mutable { done(std::move(outcome)); });
    });
    if (!*watched) {
        if (watched->error() == WatchRefusal::TooMany)
            co_return std::unexpected(CommandError::make("watch_limit", "You can watch at most 10 servers at once."));
        co_return std::unexpected(CommandError::make("invalid_watch", "A watch lasts from 5 minutes to 24 hours."));
    }
    if (!saved) {
        s->save_retry->failed();
        co_return std::unexpected(CommandError::storage(saved.error()));
    }
    co_return std::move(**watched);
}

// Like a watch, the answer waits until the list is on disk, and a list that could not be saved
// is the storage error: the watch has ended all the same, and the list is written again.
Task<Answer<WatchList>> cancel_watch(AppState* s, std::string id)
{
    // An id that is not watched (or not an id at all) leaves the list as it is.
    auto normal = parse_server_id(id);
    if (!normal)
        co_return s->watcher->list();
    using Saved = std::expected<void, StateError>;
    std::optional<WatchList> left;
    auto const saved = co_await completion_of<Saved>(s->tasks, [&](Completion<Saved> done) {
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): a lambda, not a coroutine (see .clang-tidy)
        left = s->watcher->cancel(*normal, [done = std::move(done)](Saved outcome) mutable { done(std::move(outcome)); });
    });
    if (!saved) {
        s->save_retry->failed();
        co_return std::unexpected(CommandError::storage(saved.error()));
    }
    co_return std::move(*left);
}

Task<Answer<WatchList>> list_watches(AppState* s) { co_return s->watcher->list(); }

}  // namespace bkf::commands
