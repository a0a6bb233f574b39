#pragma once

#include "core/Try.h"
#include "core/state/LocalState.h"
#include "core/state/StateError.h"
#include "platform/FileRead.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

// How long a save waits for another process's save before it fails. Every change queued
// during that wait shares the save's outcome: a burst of changes behind a held lock waits once.
inline constexpr std::chrono::milliseconds kStateLockWait{1500};

// The in-memory owner of the local state. Every change takes the lock, changes, normalises,
// takes a snapshot and releases the lock; the snapshot is then saved without it.
//
// Other processes of the user may write the same file. A save holds an advisory lock on the
// folder; when the file changed since this process last read or wrote it, the save reads it
// again, applies its own changes to that content and writes the result. So no process
// overwrites a change another one reported as saved, and no change of this process that has
// not reached the file yet (its save failed) is lost to what another one wrote: it stays in
// memory and is applied again on top of the file until a save carries it.
class StateStore {
public:
    using UnixClock = std::function<std::uint64_t()>;

    // Loads the state file of `config_dir` (or the bare file name without one). A file that
    // cannot be read is left where it is (and kept aside before the first save replaces it);
    // one that does not decode is moved aside to launcher-state.corrupt. Never fails.
    static std::unique_ptr<StateStore> load(std::optional<std::filesystem::path> const& config_dir,
                                            UnixClock clock = now_unix_secs,
                                            std::chrono::milliseconds lock_wait = kStateLockWait);

    std::filesystem::path const& path() const { return m_path; }

    LocalState snapshot() const;
    LocalStateView view() const;
    std::string install_id() const;
    bool discord_presence() const;

    struct Queued;

    // A change queued without waiting for anything, in the order of the calls, and the result
    // it gives once applied. A caller that must not wait (the window's main thread) queues the
    // change there and saves it where blocking is allowed.
    template <class T>
    class Pending {
    public:
        // Blocks until a save has carried the change (this call's own save, or one that ran
        // meanwhile) and gives its result; on a failed save the change stays in memory.
        std::expected<T, StateError> save()
        {
            TRY(m_store->save_pending(m_queued));
            if (m_refused && *m_refused)
                return std::unexpected(StateError{StateError::Variant::FavoritesFull, {}, {}, {}});
            if constexpr (!std::is_void_v<T>)
                return *m_result;
            else
                return {};
        }

    private:
        friend StateStore;
        struct NoResult { };
        using Result = std::conditional_t<std::is_void_v<T>, NoResult, T>;
        StateStore* m_store = nullptr;
        std::shared_ptr<Queued> m_queued;
        std::shared_ptr<Result> m_result;
        // The change asked for more than the state keeps (a favourite past kMaxFavorites).
        std::shared_ptr<bool> m_refused;
    };

    // The id's favourite state afterwards, or nothing for an id the server-id rule rejects
    // (the state is saved all the same); a failed save is the error, and so is a favourite
    // past kMaxFavorites (FavoritesFull, nothing changed).
    Pending<std::optional<bool>> queue_toggle_favorite(std::string_view id);
    // Stores the settings bounded (see bounded_settings).
    Pending<void> queue_update_settings(Settings const& settings);
    Pending<void> queue_clear_history();

    std::expected<std::optional<bool>, StateError> toggle_favorite(std::string_view id)
    {
        return queue_toggle_favorite(id).save();
    }
    // The settings as stored. On a failed save they stay in memory all the same.
    std::pair<Settings, std::optional<StateError>> update_settings(Settings const& settings);
    std::expected<void, StateError> clear_history() { return queue_clear_history().save(); }
    // Failed saves of these two are ignored; the change stays in memory and reaches the file
    // with the next save that succeeds.
    void record_recent_server(std::string_view id, std::string_view name);
    void record_launch(std::string_view server_id, std::string_view server_name, bool succeeded);

    // Reads the file again when another process changed it since this one last read or wrote
    // it, and puts this process's changes not yet on disk on top. Blocks. The view when it
    // changed. A file it cannot use (another program is still writing it, or left it damaged)
    // is left where it is for a later reload or the next save: only a save, holding the folder's
    // lock, moves a file aside.
    std::optional<LocalStateView> reload_if_changed();

    // Whether changes of this process wait for a save that succeeds (their saves failed).
    bool has_unsaved() const { return m_unsaved_count.load() > 0; }
    std::size_t unsaved_count() const { return m_unsaved_count.load(); }
    // Tries again to write the changes whose saves failed (on a timer, and at exit). Blocks.
    std::expected<void, StateError> save_unsaved();

private:
    StateStore(std::filesystem::path path, LocalState initial, StateFileSeen seen, std::optional<platform::FileStamp> stamp,
               UnixClock clock, std::chrono::milliseconds lock_wait);

    // A change is applied the first time by the save that carries it, and again on top of the
    // file another process wrote for as long as it has not reached the disk: it owns its data
    // and decides what it does (add or remove a favourite) once.
    // While saves fail, the changes kept in memory are coalesced, so they stay as many as the
    // state can hold however long the failure lasts: a change replaces the kept one with the
    // same key (a favourite's, the settings', a recent server's, the clearing of the lists),
    // and a group keeps only its newest changes up to the list's cap (a later one pushes the
    // older out of the list anyway). A change without an action (nothing but a save) is never
    // kept.
    enum class ChangeGroup { None, Recents, History };
    struct Change {
        std::function<void(LocalState&)> apply;
        std::string key;
        ChangeGroup group = ChangeGroup::None;
    };
    std::shared_ptr<Queued> queue(Change change);
    std::shared_ptr<Queued> queue_save_only() { return queue(Change{}); }
    // Holding m_file_mutex: keeps `change` among the unsaved ones, coalesced.
    void keep_unsaved(Change const& change);
    template <class T>
    Pending<T> pending(std::shared_ptr<Queued> queued, std::shared_ptr<typename Pending<T>::Result> result = nullptr)
    {
        Pending<T> out;
        out.m_store = this;
        out.m_queued = std::move(queued);
        out.m_result = std::move(result);
        return out;
    }
    // Callers that arrive while a save runs queue their changes; the next save applies all of
    // them in order and writes once.
    std::expected<void, StateError> save_pending(std::shared_ptr<Queued> const& queued);
    void save_queued();
    bool has_queued();
    std::expected<void, StateError> write_queued();
    // Holding m_file_mutex: the file's content when another process changed it. A save may
    // move a file it cannot use aside; a reload never does.
    enum class MayMoveAside { Yes, No };
    std::optional<LocalState> read_if_changed(std::optional<StateError>& blocked, MayMoveAside may_move);

    std::filesystem::path m_path;
    UnixClock m_clock;
    std::chrono::milliseconds m_lock_wait;

    // The in-memory state; held for in-memory work only.
    mutable std::mutex m_mutex;
    LocalState m_state;

    std::mutex m_queue_mutex;
    std::vector<std::shared_ptr<Queued>> m_queue;

    // This process's writers of the file, one at a time (the folder lock orders processes).
    // Guards what the file was when this process last read or wrote it, and the changes in
    // memory that have not reached it.
    std::mutex m_file_mutex;
    StateFileSeen m_seen = StateFileSeen::Missing;
    std::optional<platform::FileStamp> m_stamp;
    bool m_swept = false;
    std::vector<Change> m_unsaved;
    std::atomic<std::size_t> m_unsaved_count = 0;
};

}  // namespace bkf
