#include "core/state/StateStore.h"

#include "core/Try.h"

#include "core/ServerId.h"
#include "core/Uuid.h"
#include "core/text/Utf8.h"
#include "platform/DurableFile.h"
#include "platform/FolderLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_set>
#include <utility>

namespace bkf {

std::uint64_t now_unix_secs()
{
    auto const since = std::chrono::system_clock::now().time_since_epoch();
    auto const secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

Settings bounded_settings(Settings s)
{
    s.perPage = std::clamp(s.perPage, kMinPerPage, kMaxPerPage);
    s.refreshIntervalSecs = std::max(s.refreshIntervalSecs, kMinRefreshIntervalSecs);
    return s;
}

void normalize_state(LocalState& state)
{
    state.version = 1;
    if (!is_valid_server_id(state.installId))
        state.installId = random_uuid_v4();
    state.settings = bounded_settings(state.settings);

    std::unordered_set<std::string> seen;
    std::erase_if(state.favorites,
                  [&](std::string const& id) { return !is_valid_server_id(id) || !seen.insert(text::ascii_lower(id)).second; });

    seen.clear();
    std::erase_if(state.recents, [&](RecentServer const& r) {
        return !is_valid_server_id(r.id) || !seen.insert(text::ascii_lower(r.id)).second;
    });
    std::ranges::stable_sort(state.recents, std::ranges::greater{}, &RecentServer::lastSeenAt);
    if (state.recents.size() > kMaxRecents)
        state.recents.resize(kMaxRecents);
    for (auto& recent : state.recents)
        text::truncate_utf8(recent.name, kMaxStoredNameBytes);

    std::erase_if(state.history, [](LaunchRecord const& r) { return !is_valid_server_id(r.serverId); });
    std::ranges::stable_sort(state.history, std::ranges::greater{}, &LaunchRecord::launchedAt);
    if (state.history.size() > kMaxHistory)
        state.history.resize(kMaxHistory);
    for (auto& record : state.history)
        text::truncate_utf8(record.serverName, kMaxStoredNameBytes);
}

std::string serialise_state(LocalState const& state) { return json::encode_json(state, json::Layout::Pretty); }

namespace {

constexpr std::string_view kTemporaryPrefix = "launcher-state.json.tmp";

std::filesystem::path aside_path(std::filesystem::path const& path)
{
    std::filesystem::path aside = path;
    aside.replace_extension("corrupt");
    return aside;
}

struct StateFile {
    enum class Kind { Missing, Loaded, Damaged, Unusable } kind = Kind::Missing;
    LocalState state;
    platform::FileStamp stamp;
};

// Reads and decodes the state file, through the bounded reader: a pipe, a device, a folder or
// a huge file at the path is a read failure, not a hang or an allocation without end.
StateFile read_state_file(std::filesystem::path const& path)
{
    auto content = platform::read_regular_file(path, kMaxStateFileBytes);
    if (!content)
        return {content.error().code == ENOENT ? StateFile::Kind::Missing : StateFile::Kind::Unusable, {}, {}};
    if (!text::is_valid_utf8(content->bytes))
        return {StateFile::Kind::Unusable, {}, {}};
    auto decoded = json::decode_json<LocalState>(content->bytes);
    if (!decoded)
        return {StateFile::Kind::Damaged, {}, {}};
    normalize_state(*decoded);
    return {StateFile::Kind::Loaded, std::move(*decoded), content->stamp};
}

// Moves what is at the path aside to launcher-state.corrupt, replacing an earlier one.
std::expected<void, StateError> keep_aside(std::filesystem::path const& path)
{
    std::error_code error;
    std::filesystem::rename(path, aside_path(path), error);
    if (error)
        return std::unexpected(StateError{StateError::Variant::Write, path, error});
    return {};
}

// Temporary files of writers that died mid-save. Only called while holding the folder lock,
// so no live writer is using one.
void sweep_temporaries(std::filesystem::path const& folder)
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        if (entry.path().filename().string().starts_with(kTemporaryPrefix)) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

}  // namespace

std::expected<platform::FileStamp, StateError> save_state(std::filesystem::path const& path, LocalState const& state)
{
    std::string const text = serialise_state(state);
    // Never a file that the next start would refuse to read.
    if (text.size() > kMaxStateFileBytes)
        return std::unexpected(StateError{StateError::Variant::Serialise, path, {}, "larger than the 16 MiB a start reads"});
    std::filesystem::path const parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error)
            return std::unexpected(StateError{StateError::Variant::Write, path, error});
    }
    auto written = platform::replace_file_contents(path, text, kTemporaryPrefix);
    if (!written)
        return std::unexpected(StateError{StateError::Variant::Write, written.error().path, written.error().error.error_code()});
    return *written;
}

std::unique_ptr<StateStore> StateStore::load(std::optional<std::filesystem::path> const& config_dir, UnixClock clock,
                                             std::chrono::milliseconds lock_wait)
{
    std::filesystem::path const path = config_dir ? *config_dir / kStateFileName : std::filesystem::path(kStateFileName);
    StateFile file = read_state_file(path);
    StateFileSeen seen = StateFileSeen::Missing;
    std::optional<platform::FileStamp> stamp;
    switch (file.kind) {
    case StateFile::Kind::Missing: break;
    case StateFile::Kind::Loaded:
        seen = StateFileSeen::Known;
        stamp = file.stamp;
        break;
    case StateFile::Kind::Damaged:
        (void)keep_aside(path);
        file.state = LocalState{};
        break;
    case StateFile::Kind::Unusable: seen = StateFileSeen::Unusable; break;
    }
    normalize_state(file.state);
    return std::unique_ptr<StateStore>(new StateStore(path, std::move(file.state), seen, stamp, std::move(clock), lock_wait));
}

StateStore::StateStore(std::filesystem::path path, LocalState initial, StateFileSeen seen,
                       std::optional<platform::FileStamp> stamp, UnixClock clock, std::chrono::milliseconds lock_wait)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
    , m_lock_wait(lock_wait)
    , m_state(std::move(initial))
    , m_seen(seen)
    , m_stamp(stamp)
{
}

LocalState StateStore::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

LocalStateView StateStore::view() const
{
    std::lock_guard lock(m_mutex);
    return LocalStateView{m_state.settings, m_state.favorites, m_state.recents, m_state.history};
}

std::string StateStore::install_id() const
{
    std::lock_guard lock(m_mutex);
    return m_state.installId;
}

bool StateStore::discord_presence() const
{
    std::lock_guard lock(m_mutex);
    return m_state.settings.discordPresence;
}

struct StateStore::Queued {
    Change change;
    std::optional<std::expected<void, StateError>> outcome;
};

std::shared_ptr<StateStore::Queued> StateStore::queue(Change change)
{
    auto queued = std::make_shared<Queued>(Queued{std::move(change), std::nullopt});
    std::lock_guard lock(m_queue_mutex);
    m_queue.push_back(queued);
    return queued;
}

void StateStore::keep_unsaved(Change const& change)
{
    if (!change.apply)
        return;
    if (!change.key.empty())
        std::erase_if(m_unsaved, [&](Change const& kept) { return kept.key == change.key; });
    m_unsaved.push_back(change);
    if (change.group == ChangeGroup::None)
        return;
    std::size_t const cap = change.group == ChangeGroup::Recents ? kMaxRecents : kMaxHistory;
    auto const in_group = [&](Change const& kept) { return kept.group == change.group; };
    auto const count = static_cast<std::size_t>(std::ranges::count_if(m_unsaved, in_group));
    if (count <= cap)
        return;
    // The oldest of the group go: they come first.
    std::size_t extra = count - cap;
    std::erase_if(m_unsaved, [&](Change const& kept) { return extra > 0 && in_group(kept) && (--extra, true); });
}

std::expected<void, StateError> StateStore::save_pending(std::shared_ptr<Queued> const& queued)
{
    std::lock_guard file_lock(m_file_mutex);
    // The save that held the lock meanwhile may have carried this change too.
    if (!queued->outcome)
        save_queued();
    return *queued->outcome;
}

// Holding m_file_mutex.
void StateStore::save_queued() { (void)write_queued(); }

std::expected<void, StateError> StateStore::save_unsaved()
{
    std::lock_guard file_lock(m_file_mutex);
    if (m_unsaved.empty() && !has_queued())
        return {};
    return write_queued();
}

bool StateStore::has_queued()
{
    std::lock_guard lock(m_queue_mutex);
    return !m_queue.empty();
}

// Holding m_file_mutex.
std::optional<LocalState> StateStore::read_if_changed(std::optional<StateError>& blocked, MayMoveAside may_move)
{
    auto const now = platform::stamp_of(m_path);
    bool const changed = !now || m_seen == StateFileSeen::Unusable || (m_seen == StateFileSeen::Missing && now->has_value())
        || (m_seen == StateFileSeen::Known && *now != m_stamp);
    if (!changed)
        return std::nullopt;
    StateFile file = read_state_file(m_path);
    switch (file.kind) {
    case StateFile::Kind::Missing: m_seen = StateFileSeen::Missing; break;
    case StateFile::Kind::Loaded:
        m_seen = StateFileSeen::Known;
        m_stamp = file.stamp;
        return std::move(file.state);
    case StateFile::Kind::Damaged:
    case StateFile::Kind::Unusable:
        // Perhaps another program is still writing it: a reload reads it again later.
        if (may_move == MayMoveAside::No)
            break;
        // Never destroyed by a save: kept aside, or the save fails.
        if (auto kept = keep_aside(m_path); !kept)
            blocked = kept.error();
        else
            m_seen = StateFileSeen::Missing;
        break;
    }
    return std::nullopt;
}

// Holding m_file_mutex. The changes it carries are those queued by the time it has the folder's
// lock or has given up waiting for it, so every change that queued up behind a held lock
// shares this one wait and its outcome.
std::expected<void, StateError> StateStore::write_queued()
{
    std::filesystem::path const folder = m_path.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }
    // Without a lock at all (a file system that offers none) the save still works; it is only
    // no longer ordered with other processes. A lock another process holds past the bound
    // fails the save: the window never waits longer on another process.
    std::optional<StateError> blocked;
    auto folder_lock = platform::FolderLock::acquire(folder, m_lock_wait);
    if (!folder_lock && platform::FolderLock::is_held_elsewhere(folder_lock.error()))
        blocked = StateError{StateError::Variant::Write, m_path, std::error_code(EWOULDBLOCK, std::generic_category())};
    if (folder_lock && !m_swept) {
        sweep_temporaries(folder);
        m_swept = true;
    }
    std::vector<std::shared_ptr<Queued>> changes;
    {
        std::lock_guard lock(m_queue_mutex);
        changes.swap(m_queue);
    }
    auto const outcome = [&]() -> std::expected<void, StateError> {
        // Another process may have written the file since this one last read or wrote it.
        std::optional<LocalState> theirs = blocked ? std::nullopt : read_if_changed(blocked, MayMoveAside::Yes);
        for (auto const& queued : changes)
            keep_unsaved(queued->change);
        m_unsaved_count = m_unsaved.size();

        LocalState snapshot;
        {
            std::lock_guard lock(m_mutex);
            if (theirs) {
                // What this process changed and has not written goes on top of what is there.
                m_state = std::move(*theirs);
                for (auto const& change : m_unsaved)
                    change.apply(m_state);
            } else {
                for (auto const& queued : changes)
                    if (queued->change.apply)
                        queued->change.apply(m_state);
            }
            normalize_state(m_state);
            snapshot = m_state;
        }
        if (blocked)
            return std::unexpected(*blocked);
        m_stamp = TRY(save_state(m_path, snapshot));
        m_seen = StateFileSeen::Known;
        m_unsaved.clear();
        m_unsaved_count = 0;
        return {};
    }();
    for (auto const& queued : changes)
        queued->outcome = outcome;
    return outcome;
}

std::optional<LocalStateView> StateStore::reload_if_changed()
{
    std::lock_guard file_lock(m_file_mutex);
    std::optional<StateError> blocked;
    auto theirs = read_if_changed(blocked, MayMoveAside::No);
    if (!theirs)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    LocalStateView const before{m_state.settings, m_state.favorites, m_state.recents, m_state.history};
    m_state = std::move(*theirs);
    for (auto const& change : m_unsaved)
        change.apply(m_state);
    normalize_state(m_state);
    LocalStateView after{m_state.settings, m_state.favorites, m_state.recents, m_state.history};
    if (after == before)
        return std::nullopt;
    return after;
}

StateStore::Pending<std::optional<bool>> StateStore::queue_toggle_favorite(std::string_view raw)
{
    auto result = std::make_shared<std::optional<bool>>();
    if (!is_valid_server_id(raw))
        return pending<std::optional<bool>>(queue_save_only(), std::move(result));
    // Whether the favourite is added or removed is decided against the state the change first
    // meets (the file's, when another process wrote it); applied again, it does the same.
    auto decided = std::make_shared<std::optional<bool>>();
    auto refused = std::make_shared<bool>(false);
    auto const id = text::ascii_lower(raw);
    auto apply = [id, decided, result, refused](LocalState& state) {
        auto const same = [&](std::string const& f) { return text::ascii_lower(f) == id; };
        if (!*decided) {
            *decided = !std::ranges::any_of(state.favorites, same);
            // Past the cap an addition is refused, and changes nothing then or later.
            *refused = **decided && state.favorites.size() >= kMaxFavorites;
        }
        if (*refused)
            return;
        std::erase_if(state.favorites, same);
        if (**decided)
            state.favorites.push_back(id);
        *result = **decided;
    };
    auto queued = queue({std::move(apply), "favorite\n" + id});
    auto out = pending<std::optional<bool>>(std::move(queued), std::move(result));
    out.m_refused = std::move(refused);
    return out;
}

StateStore::Pending<void> StateStore::queue_update_settings(Settings const& settings)
{
    auto apply = [stored = bounded_settings(settings)](LocalState& state) { state.settings = stored; };
    return pending<void>(queue({std::move(apply), "settings"}));
}

std::pair<Settings, std::optional<StateError>> StateStore::update_settings(Settings const& settings)
{
    Settings const stored = bounded_settings(settings);
    auto saved = queue_update_settings(settings).save();
    if (!saved)
        return {stored, saved.error()};
    return {stored, std::nullopt};
}

StateStore::Pending<void> StateStore::queue_clear_history()
{
    // Applied again on top of another process's file, it clears only what was there when the
    // player asked: what was viewed or joined later elsewhere stays. A later clearing covers
    // an earlier one.
    auto const asked_at = m_clock();
    auto first = std::make_shared<bool>(true);
    auto apply = [asked_at, first](LocalState& state) {
        if (std::exchange(*first, false)) {
            state.recents.clear();
            state.history.clear();
            return;
        }
        std::erase_if(state.recents, [&](RecentServer const& r) { return r.lastSeenAt <= asked_at; });
        std::erase_if(state.history, [&](LaunchRecord const& r) { return r.launchedAt <= asked_at; });
    };
    return pending<void>(queue({std::move(apply), "clear"}));
}

void StateStore::record_recent_server(std::string_view raw, std::string_view name)
{
    if (!is_valid_server_id(raw)) {
        (void)pending<void>(queue_save_only()).save();
        return;
    }
    auto const id = text::ascii_lower(raw);
    auto apply = [id, name = std::string(name), now = m_clock()](LocalState& state) {
        std::erase_if(state.recents, [&](RecentServer const& r) { return r.id == id; });
        state.recents.insert(state.recents.begin(), RecentServer{id, name, now});
        if (state.recents.size() > kMaxRecents)
            state.recents.resize(kMaxRecents);
    };
    (void)pending<void>(queue({std::move(apply), "recent\n" + id, ChangeGroup::Recents})).save();
}

void StateStore::record_launch(std::string_view server_id, std::string_view server_name, bool succeeded)
{
    if (!is_valid_server_id(server_id)) {
        (void)pending<void>(queue_save_only()).save();
        return;
    }
    LaunchRecord record{text::ascii_lower(server_id), std::string(server_name), m_clock(), succeeded};
    auto apply = [record = std::move(record)](LocalState& state) {
        state.history.insert(state.history.begin(), record);
        if (state.history.size() > kMaxHistory)
            state.history.resize(kMaxHistory);
    };
    (void)pending<void>(queue({std::move(apply), {}, ChangeGroup::History})).save();
}

}  // namespace bkf
