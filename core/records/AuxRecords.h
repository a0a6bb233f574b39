/*
 * Declares plain value structs and, for each, a RecordTraits specialisation through which the
 * generic JSON code reads and writes it. That code walks the fields tuple, so a struct member
 * without a tuple entry would be neither read nor written. The structs' initialisers are the
 * defaults for keys a body leaves out. Records nest by value, and an error in an inner record
 * fails the outer one. DatasetMeta and the unqualified Required both come from ServerRecords.h.
 */
#pragma once

// Records of the service's auxiliary endpoints: ping sites, population history, fleet totals
// and status, and the ApiStatus that get_status builds.

#include "core/records/ServerRecords.h"

namespace bkf {

struct PingSite {
    std::string id;
    std::string label;
    std::string regionGroup;
    std::optional<std::string> address;

    bool operator==(PingSite const&) const = default;
};

// One bad site fails the whole response, because the vector decoder stops at the first element
// that fails, such as a site without id. A body without sites leaves the vector empty, while
// "sites": null is an error since the member is not optional.
struct PingSitesResponse {
    std::optional<std::string> updated_at;
    std::vector<PingSite> sites;
};

struct ServerHistoryPoint {
    std::int64_t t = 0;
    std::uint32_t avg = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::uint32_t cap = 0;
};

struct ServerHistory {
    std::string serverId;
    std::string range;
    std::string bucket;
    std::vector<ServerHistoryPoint> points;
};

struct FleetNow {
    std::uint64_t onlineServers = 0;
    std::uint64_t players = 0;
    std::uint64_t capacity = 0;
    std::uint64_t queue = 0;

    bool operator==(FleetNow const&) const = default;
};

struct FleetHistory {
    FleetNow now;
};

// An absent key and an explicit null both leave the optional empty, so the two cases cannot be
// told apart after decoding.
struct StatusReport {
    std::optional<std::string> status;
    std::optional<DatasetMeta> dataset;
};

struct ApiStatus {
    bool apiReachable = false;
    std::optional<DatasetMeta> dataset;
    std::optional<std::string> reportedStatus;
    std::optional<std::string> note;
};

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<PingSite> {
    using R = PingSite;
    static constexpr std::string_view name = "PingSite";
    static constexpr auto fields = std::tuple{
        field<R>("id", &R::id, Required),
        field<R>("label", &R::label),
        field<R>("regionGroup", &R::regionGroup),
        field<R>("address", &R::address),
    };
};

template <>
struct RecordTraits<PingSitesResponse> {
    using R = PingSitesResponse;
    static constexpr std::string_view name = "PingSitesResponse";
    // Keys match byte for byte: "updatedAt" would be skipped as unknown and leave updated_at
    // empty, without an error.
    static constexpr auto fields = std::tuple{
        field<R>("updated_at", &R::updated_at),
        field<R>("sites", &R::sites),
    };
};

template <>
struct RecordTraits<ServerHistoryPoint> {
    using R = ServerHistoryPoint;
    static constexpr std::string_view name = "ServerHistoryPoint";
    // Only t must be present. {"t":5,"avg":3} gives min, max and cap 0, so an absent count and a
    // reported 0 look alike.
    static constexpr auto fields = std::tuple{
        field<R>("t", &R::t, Required), field<R>("avg", &R::avg), field<R>("min", &R::min),
        field<R>("max", &R::max),       field<R>("cap", &R::cap),
    };
};

template <>
struct RecordTraits<ServerHistory> {
    using R = ServerHistory;
    static constexpr std::string_view name = "ServerHistory";
    static constexpr auto fields = std::tuple{
        field<R>("serverId", &R::serverId),
        field<R>("range", &R::range),
        field<R>("bucket", &R::bucket),
        field<R>("points", &R::points),
    };
};

template <>
struct RecordTraits<FleetNow> {
    using R = FleetNow;
    static constexpr std::string_view name = "FleetNow";
    static constexpr auto fields = std::tuple{
        field<R>("onlineServers", &R::onlineServers),
        field<R>("players", &R::players),
        field<R>("capacity", &R::capacity),
        field<R>("queue", &R::queue),
    };
};

template <>
struct RecordTraits<FleetHistory> {
    using R = FleetHistory;
    static constexpr std::string_view name = "FleetHistory";
    // A one-entry tuple still describes a record, so the array form needs two levels:
    // [[3,40,128,0]] gives onlineServers 3, players 40, capacity 128 and queue 0, whereas
    // [3,40,128,0] fails with an invalid length at its second value.
    static constexpr auto fields = std::tuple{field<R>("now", &R::now)};
};

template <>
struct RecordTraits<StatusReport> {
    using R = StatusReport;
    static constexpr std::string_view name = "StatusReport";
    static constexpr auto fields = std::tuple{
        field<R>("status", &R::status),
        field<R>("dataset", &R::dataset),
    };
};

template <>
struct RecordTraits<ApiStatus> {
    using R = ApiStatus;
    static constexpr std::string_view name = "ApiStatus";
    // No entry asks for WhenAbsent::Omit, so a default ApiStatus still writes its four keys:
    // apiReachable as false and the other three as null.
    static constexpr auto fields = std::tuple{
        field<R>("apiReachable", &R::apiReachable),
        field<R>("dataset", &R::dataset),
        field<R>("reportedStatus", &R::reportedStatus),
        field<R>("note", &R::note),
    };
};

}  // namespace bkf::json
