#pragma once

#include "core/api/ApiError.h"
#include "core/concurrency/Executor.h"
#include "core/concurrency/Task.h"
#include "core/records/ServerRecords.h"
#include "core/records/WatchRecords.h"
#include "core/state/StateError.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bkf {

inline constexpr std::string_view kWatchFileName = "watches.json";

// How hard the schedule may press the service.
struct SlotWatchPace {
    // One server is asked at most this often.
    std::chrono::milliseconds period{20'000};
    // The least time between any two requests of the schedule, whatever the number of watches.
    std::chrono::milliseconds spacing{2'000};
    std::size_t max_watches = 10;
    std::chrono::minutes shortest{5};
    std::chrono::minutes longest{24 * 60};
};

enum class WatchRefusal { TooMany, BadLimit };

struct SlotWatchServices {
    // The server's detail, through the API client, its cache and its rate-limit rule.
    std::function<Task<std::expected<ServerDetail, ApiError>>(std::string id)> fetch;
    // Runs the job once the delay has passed, and at once when the process stops.
    std::function<void(std::chrono::milliseconds, Job)> after;
    // Milliseconds since the Unix epoch.
    std::function<std::int64_t()> now;
    // A slot is free on a watched server (the watch has ended). Told in order with `changed`.
    std::function<void(ServerWatch const&, ServerDetail const&)> freed;
    // The list changed by itself: a check, a freed slot, a watch out of time or a server gone.
    // Told in the order the list changed, one at a time, whichever threads changed it.
    std::function<void(WatchEvent const&)> changed;
};

// The slot alert: full servers the player waits on, checked in one spaced schedule until a
// slot frees, the watch is cancelled or its time is up. The list is kept in the state folder
// and survives a restart. A cancelled watch is never reported, even when its check is already
// in flight. Safe to use from any thread; no lock is held while a service is called.
class SlotWatcher {
public:
    // Reads the kept watches from `folder` (none without one); changes are written on `writer`.
    SlotWatcher(std::optional<std::filesystem::path> const& folder, Executor& writer, SlotWatchServices services,
                SlotWatchPace pace = {});
    ~SlotWatcher();
    SlotWatcher(SlotWatcher const&) = delete;
    SlotWatcher& operator=(SlotWatcher const&) = delete;

    // Begins checking; until then nothing is requested. Kept watches are checked soon, one
    // request at a time.
    void start();
    // Nothing more is requested or reported.
    void stop();

    // Told whether the list, with this change, reached the disk (at once without a folder, or
    // when the watch is refused).
    using Saved = std::move_only_function<void(std::expected<void, StateError> const&)>;

    // Watches a server (again: its name and time limit are renewed). Its name is kept to its
    // first 512 bytes, so the file always fits what the next start reads.
    std::expected<WatchList, WatchRefusal> watch(std::string const& id, std::string name, std::chrono::minutes limit,
                                                 Saved saved = {});
    WatchList cancel(std::string_view id, Saved saved = {});

    // Whether the list failed to reach the disk and waits to be written again.
    bool has_unsaved() const;
    // Writes the list again when its last write failed (on a timer, and at exit).
    void save_again();
    WatchList list() const;

    // Whether a detail shows room for one more player.
    static bool has_free_slot(ServerDetail const& detail);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

}  // namespace bkf
