#pragma once

#include "core/state/LocalState.h"
#include "core/state/StateError.h"
#include "platform/FileRead.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

inline constexpr std::string_view kStateFileName = "launcher-state.json";

// Whole seconds since 1970 from the system clock; 0 before 1970.
std::uint64_t now_unix_secs();

// Corrects a state in place: version 1, a valid install id, bounded settings, favourites,
// recents and history without invalid ids or duplicates, newest first and capped, names cut
// to kMaxStoredNameBytes.
void normalize_state(LocalState& state);

// Settings as stored: perPage within 10..500, refreshIntervalSecs at least 15.
Settings bounded_settings(Settings settings);

// Writes the state file's exact text through a temporary file of its own and a rename. The
// data reaches the disk before the rename, so a crash or power cut leaves the old or the new
// file, never an empty or partial one; the stamp of the new file.
std::expected<platform::FileStamp, StateError> save_state(std::filesystem::path const& path, LocalState const& state);

// The text of the state file for a state.
std::string serialise_state(LocalState const& state);

// What was found at the state file's path when it was last read.
enum class StateFileSeen {
    // Nothing is there.
    Missing,
    // A file this process read or wrote; its stamp tells whether another process changed it.
    Known,
    // Something that could not be used (unreadable, not a regular file, too large, not
    // UTF-8): it is kept aside before a save would replace it.
    Unusable,
};

// The in-memory owner of the local state. Every change takes the lock, changes, normalises,
// takes a snapshot and releases the lock; the snapshot is then saved without it.
//
// Other processes of the user may write the same file. A save holds an advisory lock on the
// folder; when the file changed since this process last read or wrote it, the save reads it
// again, applies its own change to that content and writes the result. So no process
// overwrites a change another one reported as saved.
class StateStore {
public:
    using UnixClock = std::function<std::uint64_t()>;

    // Loads the state file of `config_dir` (or the bare file name without one). A file that
    // cannot be read is left where it is (and kept aside before the first save replaces it);
    // one that does not decode is moved aside to launcher-state.corrupt. Never fails.
    static std::unique_ptr<StateStore> load(std::optional<std::filesystem::path> const& config_dir,
                                            UnixClock clock = now_unix_secs);

    std::filesystem::path const& path() const { return m_path; }

    LocalState snapshot() const;
    LocalStateView view() const;
    std::string install_id() const;
    bool discord_presence() const;

    // The id's favourite state afterwards, or nothing for an id the server-id rule rejects
    // (the state is saved all the same); a failed save is the error.
    std::expected<std::optional<bool>, StateError> toggle_favorite(std::string_view id);
    // The settings as stored. On a failed save they stay in memory all the same.
    std::pair<Settings, std::optional<StateError>> update_settings(Settings const& settings);
    std::expected<void, StateError> clear_history();
    // Failed saves of these two are ignored.
    void record_recent_server(std::string_view id, std::string_view name);
    void record_launch(std::string_view server_id, std::string_view server_name, bool succeeded);

private:
    StateStore(std::filesystem::path path, LocalState initial, StateFileSeen seen, std::optional<platform::FileStamp> stamp,
               UnixClock clock);

    using Change = std::function<void(LocalState&)>;
    struct Queued;
    // Applies the change and saves. Callers that arrive while a save runs queue their changes;
    // the next save applies all of them in order and writes once.
    std::expected<void, StateError> change_and_save(Change change);
    void save_queued();
    std::expected<void, StateError> apply_and_write(std::vector<std::shared_ptr<Queued>> const& changes);

    std::filesystem::path m_path;
    UnixClock m_clock;

    // The in-memory state; held for in-memory work only.
    mutable std::mutex m_mutex;
    LocalState m_state;

    std::mutex m_queue_mutex;
    std::vector<std::shared_ptr<Queued>> m_queue;

    // This process's writers of the file, one at a time (the folder lock orders processes).
    // Guards what the file was when this process last read or wrote it.
    std::mutex m_file_mutex;
    StateFileSeen m_seen = StateFileSeen::Missing;
    std::optional<platform::FileStamp> m_stamp;
    bool m_swept = false;
};

}  // namespace bkf
