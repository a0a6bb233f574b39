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

std::unique_ptr<StateStore> StateStore::load(std::optional<std::filesystem::path> const& config_dir, UnixClock clock)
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
    return std::unique_ptr<StateStore>(new StateStore(path, std::move(file.state), seen, stamp, std::move(clock)));
}

StateStore::StateStore(std::filesystem::path path, LocalState initial, StateFileSeen seen,
                       std::optional<platform::FileStamp> stamp, UnixClock clock)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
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

std::expected<void, StateError> StateStore::change_and_save(Change change)
{
    auto queued = std::make_shared<Queued>(Queued{std::move(change), std::nullopt});
    {
        std::lock_guard lock(m_queue_mutex);
        m_queue.push_back(queued);
    }
    std::lock_guard file_lock(m_file_mutex);
    // The save that held the lock meanwhile may have carried this change too.
    if (!queued->outcome)
        save_queued();
    return *queued->outcome;
}

// Holding m_file_mutex.
void StateStore::save_queued()
{
    std::vector<std::shared_ptr<Queued>> changes;
    {
        std::lock_guard lock(m_queue_mutex);
        changes.swap(m_queue);
    }
    auto const outcome = apply_and_write(changes);
    for (auto const& queued : changes)
        queued->outcome = outcome;
}

// Holding m_file_mutex.
std::expected<void, StateError> StateStore::apply_and_write(std::vector<std::shared_ptr<Queued>> const& changes)
{
    std::filesystem::path const folder = m_path.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }
    // Without the lock (a file system that offers none) the save still works; it is only no
    // longer ordered with other processes.
    auto folder_lock = platform::FolderLock::acquire(folder);
    if (folder_lock && !m_swept) {
        sweep_temporaries(folder);
        m_swept = true;
    }

    // Another process may have written the file since this one last read or wrote it.
    std::optional<LocalState> theirs;
    std::optional<StateError> blocked;
    auto const now = platform::stamp_of(m_path);
    bool const changed = !now || m_seen == StateFileSeen::Unusable || (m_seen == StateFileSeen::Missing && now->has_value())
        || (m_seen == StateFileSeen::Known && *now != m_stamp);
    if (changed) {
        StateFile file = read_state_file(m_path);
        switch (file.kind) {
        case StateFile::Kind::Missing: m_seen = StateFileSeen::Missing; break;
        case StateFile::Kind::Loaded:
            theirs = std::move(file.state);
            m_seen = StateFileSeen::Known;
            m_stamp = file.stamp;
            break;
        case StateFile::Kind::Damaged:
        case StateFile::Kind::Unusable:
            // Never destroyed by a save: kept aside, or the save fails.
            if (auto kept = keep_aside(m_path); !kept) {
                blocked = kept.error();
            } else {
                m_seen = StateFileSeen::Missing;
            }
            break;
        }
    }

    LocalState snapshot;
    {
        std::lock_guard lock(m_mutex);
        if (theirs)
            m_state = std::move(*theirs);
        for (auto const& queued : changes)
            queued->change(m_state);
        normalize_state(m_state);
        snapshot = m_state;
    }
    if (blocked)
        return std::unexpected(*blocked);
    m_stamp = TRY(save_state(m_path, snapshot));
    m_seen = StateFileSeen::Known;
    return {};
}

std::expected<std::optional<bool>, StateError> StateStore::toggle_favorite(std::string_view id)
{
    std::optional<bool> result;
    auto saved = change_and_save([&](LocalState& state) {
        if (!is_valid_server_id(id))
            return;
        std::string const lower = text::ascii_lower(id);
        auto const removed = std::erase_if(state.favorites, [&](std::string const& f) { return text::ascii_lower(f) == lower; });
        if (removed == 0)
            state.favorites.push_back(lower);
        result = removed == 0;
    });
    TRY(saved);
    return result;
}

std::pair<Settings, std::optional<StateError>> StateStore::update_settings(Settings const& settings)
{
    Settings const stored = bounded_settings(settings);
    auto saved = change_and_save([&](LocalState& state) { state.settings = stored; });
    if (!saved)
        return {stored, saved.error()};
    return {stored, std::nullopt};
}

std::expected<void, StateError> StateStore::clear_history()
{
    return change_and_save([](LocalState& state) {
        state.recents.clear();
        state.history.clear();
    });
}

void StateStore::record_recent_server(std::string_view id, std::string_view name)
{
    std::uint64_t const now = m_clock();
    (void)change_and_save([&](LocalState& state) {
        if (!is_valid_server_id(id))
            return;
        std::string const lower = text::ascii_lower(id);
        std::erase_if(state.recents, [&](RecentServer const& r) { return r.id == lower; });
        state.recents.insert(state.recents.begin(), RecentServer{lower, std::string(name), now});
        if (state.recents.size() > kMaxRecents)
            state.recents.resize(kMaxRecents);
    });
}

void StateStore::record_launch(std::string_view server_id, std::string_view server_name, bool succeeded)
{
    std::uint64_t const now = m_clock();
    (void)change_and_save([&](LocalState& state) {
        if (!is_valid_server_id(server_id))
            return;
        state.history.insert(state.history.begin(),
                             LaunchRecord{text::ascii_lower(server_id), std::string(server_name), now, succeeded});
        if (state.history.size() > kMaxHistory)
            state.history.resize(kMaxHistory);
    });
}

}  // namespace bkf
