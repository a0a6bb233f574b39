#pragma once

// The read side of the server catalogue: typed requests over the API client and the seven
// read commands' behaviour. Server ids arrive already normalised by the server-id rule.

#include "core/api/ApiClient.h"
#include "core/catalogue/ListPageMemo.h"
#include "core/concurrency/Executor.h"
#include "core/concurrency/Task.h"
#include "core/records/AuxRecords.h"
#include "core/records/ServerRecords.h"

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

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

// What the catalogue has read, told to whoever keeps something of it (the dataset's freshness,
// the last first page, the recent servers, Discord presence). Wired once, at start-up.
class CatalogueListener {
public:
    virtual ~CatalogueListener() = default;
    // A list page, read from the service's body (on a task thread).
    virtual void page_listed(ServerQuery const& query, SharedBody const& body, ServerListPage const& page) = 0;
    // A server shown in full, on the blocking pool; get_server answers without waiting for it.
    virtual void server_shown(std::string const& id, ServerDetail const& server, DatasetMeta const& dataset) = 0;
};

struct Catalogue {
    ApiClient& api;
    // Where the catalogue's tasks go on after each request, given by the caller.
    Executor& tasks;
    // Where listeners run that may write files, away from the threads that go on after requests.
    Executor& blocking;
    // None in tests that do not ask for it.
    CatalogueListener* listener = nullptr;
    // The pages already read from the cached bodies; none reads each time.
    ListPageMemo* pages = nullptr;
};

struct ServerDetailResult {
    ServerDetail server;
    DatasetMeta dataset;
};

// The tasks below borrow the catalogue's services, which outlive them; every other argument is
// taken by value.
Task<std::expected<ServerDetailResult, ApiError>> request_server_detail(Catalogue c, std::string id);
Task<std::expected<std::vector<PingSite>, ApiError>> request_ping_sites(Catalogue c);

QueryPairs list_query_pairs(ServerQuery const& query);

Task<std::expected<ServerListPage, ApiError>> list_servers(Catalogue c, ServerQuery query);
// A list body read as a ServersPage would be, keeping the servers with at least `min_players`.
std::expected<ServerListPage, json::DecodeError> read_list_page(std::string const& body, std::uint32_t min_players);
Task<std::expected<ServerDetail, ApiError>> get_server(Catalogue c, std::string id);
// Ids are checked here: rejected ones are skipped, at most 40 accepted ones are fetched.
Task<std::vector<ServerSummary>> get_servers(Catalogue c, std::vector<std::string> ids);
Task<std::expected<ServerHistory, ApiError>> get_server_history(Catalogue c, std::string id, HistoryRange range);
Task<ApiStatus> get_status(Catalogue c);
Task<std::expected<FleetNow, ApiError>> get_fleet_now(Catalogue c);
Task<std::expected<std::vector<PingSite>, ApiError>> list_ping_sites(Catalogue c);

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
