#pragma once

#include "core/state/LocalState.h"
#include "core/state/StateError.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace bkf {

inline constexpr std::string_view kStateFileName = "launcher-state.json";

// Whole seconds since 1970 from the system clock; 0 before 1970.
std::uint64_t now_unix_secs();

// Corrects a state in place: version 1, a valid install id, bounded settings, favourites,
// recents and history without invalid ids or duplicates, newest first and capped.
void normalize_state(LocalState& state);

// Settings as stored: perPage within 10..500, refreshIntervalSecs at least 15.
Settings bounded_settings(Settings settings);

// Writes the state file's exact text through launcher-state.json.tmp and a rename. The data
// reaches the disk before the rename, so a crash or power cut leaves the old or the new file,
// never an empty or partial one.
std::expected<void, StateError> save_state(std::filesystem::path const& path, LocalState const& state);

// The text of the state file for a state.
std::string serialise_state(LocalState const& state);

// The in-memory owner of the local state. Every change takes the lock, changes, normalises,
// takes a snapshot and releases the lock; the snapshot is then saved without it.
class StateStore {
public:
    using UnixClock = std::function<std::uint64_t()>;

    // Loads the state file of `config_dir` (or the bare file name without one). A file that
    // cannot be read is left alone; one that does not decode is moved aside to
    // launcher-state.corrupt. Never fails.
    static std::unique_ptr<StateStore> load(std::optional<std::filesystem::path> const& config_dir,
                                            UnixClock clock = now_unix_secs);

    StateStore(std::filesystem::path path, LocalState initial, UnixClock clock = now_unix_secs);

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
    template <class Change>
    std::expected<void, StateError> change_and_save(Change&& change);
    std::expected<void, StateError> save_snapshot(LocalState const& snapshot, std::uint64_t generation);

    std::filesystem::path m_path;
    UnixClock m_clock;

    mutable std::mutex m_mutex;
    LocalState m_state;
    std::uint64_t m_generation = 0;

    // Serialises writers of the one state file, so that saves racing from several threads
    // cannot share the temporary file, and the newest snapshot is the one that stays.
    std::mutex m_file_mutex;
    std::uint64_t m_written_generation = 0;
};

}  // namespace bkf
