#pragma once

// The read side of the server catalogue: typed requests over the API client and the seven
// read commands' behaviour. Server ids arrive already normalised by the server-id rule.

#include "core/api/ApiClient.h"
#include "core/records/AuxRecords.h"
#include "core/records/ServerRecords.h"

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

class StateStore;
class ThreadPool;

enum class HistoryRange { SixHours, OneDay, ThreeDays, OneWeek, OneMonth, ThreeMonths, OneYear, All };

std::string_view history_range_query_value(HistoryRange range);

inline constexpr std::chrono::seconds kListLifetime{15};
inline constexpr std::chrono::seconds kDetailLifetime{15};
inline constexpr std::chrono::seconds kHistoryLifetime{60};
inline constexpr std::chrono::seconds kFleetLifetime{60};
inline constexpr std::chrono::seconds kPingSitesLifetime{3600};
inline constexpr std::size_t kMaxServersPerBatch = 40;
inline constexpr std::size_t kMaxBatchRequestsInFlight = 4;
inline constexpr std::string_view kStatusUnavailableNote =
    "This API deployment does not serve /v2/status; freshness is read from the server dataset.";

// What the catalogue announces to Discord presence.
struct CatalogueAnnouncer {
    std::function<void(std::uint64_t online_servers)> browsing;
    std::function<void(ServerDetail const&)> viewing;
};

struct Catalogue {
    ApiClient& api;
    StateStore& store;
    CatalogueAnnouncer announce;
    // Runs the child requests of get_servers.
    ThreadPool& requests;
};

struct ServerDetailResult {
    ServerDetail server;
    DatasetMeta dataset;
};

std::expected<ServerDetailResult, ApiError> request_server_detail(ApiClient const& api, std::string const& id);
std::expected<std::vector<PingSite>, ApiError> request_ping_sites(ApiClient const& api);

QueryPairs list_query_pairs(ServerQuery const& query);

std::expected<ServerListPage, ApiError> list_servers(Catalogue const& c, ServerQuery const& query);
// A list body read as a ServersPage would be, keeping the servers with at least `min_players`.
std::expected<ServerListPage, json::DecodeError> read_list_page(std::string const& body, std::uint32_t min_players);
std::expected<ServerDetail, ApiError> get_server(Catalogue const& c, std::string const& id);
// Ids are checked here: rejected ones are skipped, at most 40 accepted ones are fetched.
std::vector<ServerSummary> get_servers(Catalogue const& c, std::vector<std::string> const& ids);
std::expected<ServerHistory, ApiError> get_server_history(Catalogue const& c, std::string const& id, HistoryRange range);
ApiStatus get_status(Catalogue const& c);
std::expected<FleetNow, ApiError> get_fleet_now(Catalogue const& c);
std::expected<std::vector<PingSite>, ApiError> list_ping_sites(Catalogue const& c);

}  // namespace bkf

namespace bkf::json {

template <>
struct EnumTraits<HistoryRange> {
    static constexpr std::array<std::pair<std::string_view, HistoryRange>, 8> names = {{
        {"sixHours", HistoryRange::SixHours},
        {"oneDay", HistoryRange::OneDay},
        {"threeDays", HistoryRange::ThreeDays},
        {"oneWeek", HistoryRange::OneWeek},
        {"oneMonth", HistoryRange::OneMonth},
        {"threeMonths", HistoryRange::ThreeMonths},
        {"oneYear", HistoryRange::OneYear},
        {"all", HistoryRange::All},
    }};
};

}  // namespace bkf::json
