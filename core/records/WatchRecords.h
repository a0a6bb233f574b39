#pragma once

// Records of the slot alert: the full servers the player waits on, kept across restarts.

#include "core/json/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bkf {

// One full server the player waits on. Times are milliseconds since the Unix epoch.
struct ServerWatch {
    std::string serverId;
    std::string serverName;
    std::int64_t startedAt = 0;
    // The watch ends by itself at this time.
    std::int64_t endsAt = 0;
    // When the server was last found still full; none before the first check.
    std::optional<std::int64_t> checkedAt;

    bool operator==(ServerWatch const&) const = default;
};

// The watches, oldest first.
struct WatchList {
    std::vector<ServerWatch> watches;
};

// What the page hears when the list changes by itself: a slot freed (the notification has
// been shown), a watch ran out of time or its server is gone.
struct WatchEvent {
    std::vector<ServerWatch> watches;
    std::optional<ServerWatch> freed;
};

// A join run from a slot notification's button, told to the page: on success its join
// history has a new record; on failure, why.
struct AlertJoin {
    std::string serverId;
    std::string serverName;
    std::optional<std::string> error;
};

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<ServerWatch> {
    using R = ServerWatch;
    static constexpr std::string_view name = "ServerWatch";
    static constexpr auto fields = std::tuple{
        field<R>("serverId", &R::serverId, Requirement::Required),
        field<R>("serverName", &R::serverName, Requirement::Required),
        field<R>("startedAt", &R::startedAt, Requirement::Required),
        field<R>("endsAt", &R::endsAt, Requirement::Required),
        field<R>("checkedAt", &R::checkedAt),
    };
};

template <>
struct RecordTraits<WatchList> {
    using R = WatchList;
    static constexpr std::string_view name = "WatchList";
    static constexpr auto fields = std::tuple{
        field<R>("watches", &R::watches, Requirement::Required),
    };
};

template <>
struct RecordTraits<WatchEvent> {
    using R = WatchEvent;
    static constexpr std::string_view name = "WatchEvent";
    static constexpr auto fields = std::tuple{
        field<R>("watches", &R::watches, Requirement::Required),
        field<R>("freed", &R::freed),
    };
};

template <>
struct RecordTraits<AlertJoin> {
    using R = AlertJoin;
    static constexpr std::string_view name = "AlertJoin";
    static constexpr auto fields = std::tuple{
        field<R>("serverId", &R::serverId, Requirement::Required),
        field<R>("serverName", &R::serverName, Requirement::Required),
        field<R>("error", &R::error),
    };
};

}  // namespace bkf::json
