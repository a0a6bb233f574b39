#pragma once

// What the launcher remembers between runs, in the state file's own layout.

#include "core/json/Record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bkf {

struct Settings {
    std::uint32_t perPage = 100;
    bool autoRefresh = true;
    std::uint32_t refreshIntervalSecs = 60;
    bool discordPresence = true;

    bool operator==(Settings const&) const = default;
};

struct RecentServer {
    std::string id;
    std::string name;
    std::uint64_t lastSeenAt = 0;

    bool operator==(RecentServer const&) const = default;
};

struct LaunchRecord {
    std::string serverId;
    std::string serverName;
    std::uint64_t launchedAt = 0;
    bool succeeded = false;

    bool operator==(LaunchRecord const&) const = default;
};

struct LocalState {
    std::uint32_t version = 1;
    std::string installId;
    Settings settings;
    std::vector<std::string> favorites;
    std::vector<RecentServer> recents;
    std::vector<LaunchRecord> history;

    bool operator==(LocalState const&) const = default;
};

// The answer of get_local_state: the state without version and installId.
struct LocalStateView {
    Settings settings;
    std::vector<std::string> favorites;
    std::vector<RecentServer> recents;
    std::vector<LaunchRecord> history;

    bool operator==(LocalStateView const&) const = default;
};

// Bounds applied to stored settings.
inline constexpr std::uint32_t kMinPerPage = 10;
inline constexpr std::uint32_t kMaxPerPage = 500;
inline constexpr std::uint32_t kMinRefreshIntervalSecs = 15;

inline constexpr std::size_t kMaxRecents = 30;
inline constexpr std::size_t kMaxHistory = 200;
// Favourites one can add; a file that holds more (written by hand) keeps them, and more are
// refused. With the other lists and names bounded too, a state file stays well under the
// reader's limit.
inline constexpr std::size_t kMaxFavorites = 10000;
// Server names kept in recents and history are cut to this many bytes (at a character
// boundary). Names in the game's own browser are far shorter; the bound keeps one absurd
// name from the service from bloating every later start.
inline constexpr std::size_t kMaxStoredNameBytes = 512;
// A state file larger than this is not read (it would hold tens of thousands of favourites).
inline constexpr std::size_t kMaxStateFileBytes = 16u << 20;

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<Settings> {
    using R = Settings;
    static constexpr std::string_view name = "Settings";
    static constexpr auto fields = std::tuple{
        field<R>("perPage", &R::perPage),
        field<R>("autoRefresh", &R::autoRefresh),
        field<R>("refreshIntervalSecs", &R::refreshIntervalSecs),
        field<R>("discordPresence", &R::discordPresence),
    };
};

template <>
struct RecordTraits<RecentServer> {
    using R = RecentServer;
    static constexpr std::string_view name = "RecentServer";
    static constexpr auto fields = std::tuple{
        field<R>("id", &R::id, Requirement::Required),
        field<R>("name", &R::name, Requirement::Required),
        field<R>("lastSeenAt", &R::lastSeenAt, Requirement::Required),
    };
};

template <>
struct RecordTraits<LaunchRecord> {
    using R = LaunchRecord;
    static constexpr std::string_view name = "LaunchRecord";
    static constexpr auto fields = std::tuple{
        field<R>("serverId", &R::serverId, Requirement::Required),
        field<R>("serverName", &R::serverName, Requirement::Required),
        field<R>("launchedAt", &R::launchedAt, Requirement::Required),
        field<R>("succeeded", &R::succeeded, Requirement::Required),
    };
};

template <>
struct RecordTraits<LocalState> {
    using R = LocalState;
    static constexpr std::string_view name = "LocalState";
    static constexpr auto fields = std::tuple{
        field<R>("version", &R::version),     field<R>("installId", &R::installId), field<R>("settings", &R::settings),
        field<R>("favorites", &R::favorites), field<R>("recents", &R::recents),     field<R>("history", &R::history),
    };
};

template <>
struct RecordTraits<LocalStateView> {
    using R = LocalStateView;
    static constexpr std::string_view name = "LocalStateView";
    static constexpr auto fields = std::tuple{
        field<R>("settings", &R::settings),
        field<R>("favorites", &R::favorites),
        field<R>("recents", &R::recents),
        field<R>("history", &R::history),
    };
};

}  // namespace bkf::json
