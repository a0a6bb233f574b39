#include "core/state/StateStore.h"

#include "core/ServerId.h"
#include "core/identity/Uuid.h"
#include "core/text/Utf8.h"
#include "platform/DurableFile.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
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
    s.perPage = std::clamp<std::uint32_t>(s.perPage, 10, 500);
    s.refreshIntervalSecs = std::max<std::uint32_t>(s.refreshIntervalSecs, 15);
    return s;
}

void normalize_state(LocalState& state)
{
    state.version = 1;
    if (!is_valid_server_id(state.installId))
        state.installId = random_uuid_v4();
    state.settings = bounded_settings(state.settings);

    std::unordered_set<std::string> seen;
    std::erase_if(state.favorites, [&](std::string const& id) {
        return !is_valid_server_id(id) || !seen.insert(text::ascii_lower(id)).second;
    });

    seen.clear();
    std::erase_if(state.recents, [&](RecentServer const& r) {
        return !is_valid_server_id(r.id) || !seen.insert(text::ascii_lower(r.id)).second;
    });
    std::ranges::stable_sort(state.recents, std::ranges::greater{}, &RecentServer::lastSeenAt);
    if (state.recents.size() > kMaxRecents)
        state.recents.resize(kMaxRecents);

    std::erase_if(state.history, [](LaunchRecord const& r) { return !is_valid_server_id(r.serverId); });
    std::ranges::stable_sort(state.history, std::ranges::greater{}, &LaunchRecord::launchedAt);
    if (state.history.size() > kMaxHistory)
        state.history.resize(kMaxHistory);
}

std::string serialise_state(LocalState const& state) { return json::encode_json(state, json::Layout::Pretty); }

std::expected<void, StateError> save_state(std::filesystem::path const& path, LocalState const& state)
{
    std::string const text = serialise_state(state);
    std::filesystem::path const parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error)
            return std::unexpected(StateError{StateError::Variant::Write, path, error});
    }
    std::filesystem::path temporary = path;
    temporary.replace_extension("json.tmp");
    if (auto written = platform::write_file_synced(temporary, text); !written)
        return std::unexpected(StateError{StateError::Variant::Write, temporary, written.error()});
    if (auto replaced = platform::replace_file(temporary, path); !replaced)
        return std::unexpected(StateError{StateError::Variant::Write, path, replaced.error()});
    return {};
}

std::unique_ptr<StateStore> StateStore::load(std::optional<std::filesystem::path> const& config_dir, UnixClock clock)
{
    std::filesystem::path const path = config_dir ? *config_dir / kStateFileName : std::filesystem::path(kStateFileName);
    LocalState state;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream content;
        content << in.rdbuf();
        std::string const text = content.str();
        if (!in.bad() && text::is_valid_utf8(text)) {
            if (auto decoded = json::decode_json<LocalState>(text)) {
                state = std::move(*decoded);
            } else {
                std::filesystem::path aside = path;
                aside.replace_extension("corrupt");
                std::error_code ignored;
                std::filesystem::rename(path, aside, ignored);
            }
        }
    }
    normalize_state(state);
    return std::make_unique<StateStore>(path, std::move(state), std::move(clock));
}

StateStore::StateStore(std::filesystem::path path, LocalState initial, UnixClock clock)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
    , m_state(std::move(initial))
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

std::expected<void, StateError> StateStore::save_snapshot(LocalState const& snapshot, std::uint64_t generation)
{
    std::lock_guard file_lock(m_file_mutex);
    // A newer snapshot already on disk holds this change too.
    if (generation <= m_written_generation)
        return {};
    auto saved = save_state(m_path, snapshot);
    if (saved)
        m_written_generation = generation;
    return saved;
}

template <class Change>
std::expected<void, StateError> StateStore::change_and_save(Change&& change)
{
    LocalState snapshot;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        change(m_state);
        normalize_state(m_state);
        snapshot = m_state;
        generation = ++m_generation;
    }
    return save_snapshot(snapshot, generation);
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
    if (!saved)
        return std::unexpected(saved.error());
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
