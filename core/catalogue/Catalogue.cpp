#include "core/catalogue/Catalogue.h"

#include "core/ServerId.h"
#include "core/concurrency/ThreadPool.h"
#include "core/json/Transcode.h"
#include "core/state/StateStore.h"
#include "core/text/Utf8.h"

#include <algorithm>
#include <future>
#include <semaphore>

namespace bkf {

namespace {

template <class T>
std::expected<T, ApiError> decode_text(std::string const& text)
{
    auto element = json::parse_in_place(text);
    T decoded{};
    if (!element || !json::decode_value(*element, decoded))
        return std::unexpected(ApiError::decode());
    return decoded;
}

template <class T>
std::expected<T, ApiError> decode_body(std::expected<SharedBody, ApiError> const& body)
{
    if (!body)
        return std::unexpected(body.error());
    return decode_text<T>(**body);
}

template <class T>
std::expected<T, ApiError> decode_body(std::expected<std::string, ApiError> const& body)
{
    if (!body)
        return std::unexpected(body.error());
    return decode_text<T>(*body);
}

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string_view history_range_query_value(HistoryRange range)
{
    switch (range) {
    case HistoryRange::SixHours: return "6h";
    case HistoryRange::OneDay: return "24h";
    case HistoryRange::ThreeDays: return "72h";
    case HistoryRange::OneWeek: return "7d";
    case HistoryRange::OneMonth: return "30d";
    case HistoryRange::ThreeMonths: return "90d";
    case HistoryRange::OneYear: return "1y";
    case HistoryRange::All: return "all";
    }
    return "24h";
}

std::expected<ServerDetailResult, ApiError> request_server_detail(ApiClient const& api, std::string const& id)
{
    auto response = decode_body<ServerDetailResponse>(api.cached_get("/v2/servers/" + id, {}, kDetailLifetime));
    if (!response)
        return std::unexpected(response.error());
    return ServerDetailResult{std::move(response->server), response->dataset.value_or(DatasetMeta{})};
}

std::expected<std::vector<PingSite>, ApiError> request_ping_sites(ApiClient const& api)
{
    auto response = decode_body<PingSitesResponse>(api.cached_get("/v2/servers/ping-sites", {}, kPingSitesLifetime));
    if (!response)
        return std::unexpected(response.error());
    return std::move(response->sites);
}

QueryPairs list_query_pairs(ServerQuery const& q)
{
    QueryPairs pairs;
    pairs.reserve(12);
    pairs.emplace_back("page", std::to_string(q.page == 0 ? 1 : q.page));
    pairs.emplace_back("perPage", std::to_string(std::clamp<std::uint32_t>(q.perPage, 1, 500)));
    pairs.emplace_back("sort", std::string(json::enum_name(q.sort)));
    if (auto const search = text::trim_unicode(q.search); !search.empty())
        pairs.emplace_back("search", std::string(search));
    if (q.region) {
        if (auto const region = text::trim_unicode(*q.region); !region.empty())
            pairs.emplace_back("region", std::string(region));
    }
    if (q.platform)
        pairs.emplace_back("platform", std::string(json::enum_name(*q.platform)));
    if (q.official)
        pairs.emplace_back("official", std::string(bool_text(*q.official)));
    if (q.hasMods)
        pairs.emplace_back("hasMods", std::string(bool_text(*q.hasMods)));
    if (q.battleye)
        pairs.emplace_back("battleye", std::string(bool_text(*q.battleye)));
    if (q.locked)
        pairs.emplace_back("locked", std::string(bool_text(*q.locked)));
    if (q.includeOffline)
        pairs.emplace_back("includeOffline", "true");
    return pairs;
}

// Each server is checked and written straight into the reply, with no record built for it.
std::expected<ServerListPage, json::DecodeError> read_list_page(std::string const& body, std::uint32_t min_players)
{
    auto root = json::parse_in_place(body);
    if (!root)
        return std::unexpected(root.error());
    ServersPageFrame frame;
    if (auto r = json::decode_value(*root, frame); !r)
        return std::unexpected(r.error());
    simdjson::dom::array servers;
    if (frame.data.get(servers) != simdjson::SUCCESS)
        return std::unexpected(json::invalid_type(frame.data, "a sequence"));

    ServerListPage out;
    json::JsonWriter w;
    w.reserve(body.size() + body.size() / 8);
    w.begin_array();
    for (json::Element server : servers) {
        json::GivenRecord<ServerSummary> given;
        auto const mark = w.mark();
        if (auto r = given.gather(server); !r)
            return std::unexpected(r.error());
        if (auto r = given.transcode(w); !r)
            return std::unexpected(r.error());
        std::uint32_t players = 0;
        if (auto r = given.decode_member("players", players); !r)
            return std::unexpected(r.error());
        if (players < min_players) {
            w.rewind(mark);
            ++out.filteredOut;
        }
    }
    w.end_array();
    out.servers.text = std::move(w).take();
    out.totalServers = frame.meta.totalServers;
    out.totalPages = frame.meta.totalPages;
    out.currentPage = frame.meta.currentPage;
    out.dataset = frame.dataset.value_or(DatasetMeta{});
    return out;
}

std::expected<ServerListPage, ApiError> list_servers(Catalogue const& c, ServerQuery const& query)
{
    auto body = c.api.cached_get("/v2/servers", list_query_pairs(query), kListLifetime);
    if (!body)
        return std::unexpected(body.error());
    auto page = read_list_page(**body, query.minPlayers);
    if (!page)
        return std::unexpected(ApiError::decode());
    c.api.store_dataset(page->dataset);
    if (c.announce.browsing)
        c.announce.browsing(page->dataset.onlineServerCount);
    return std::move(*page);
}

std::expected<ServerDetail, ApiError> get_server(Catalogue const& c, std::string const& id)
{
    auto detail = request_server_detail(c.api, id);
    if (!detail)
        return std::unexpected(detail.error());
    c.api.store_dataset(detail->dataset);
    if (c.announce.viewing)
        c.announce.viewing(detail->server);
    c.store.record_recent_server(id, detail->server.name);
    return std::move(detail->server);
}

std::vector<ServerSummary> get_servers(Catalogue const& c, std::vector<std::string> const& ids)
{
    std::vector<std::string> kept;
    for (auto const& raw : ids) {
        if (kept.size() == kMaxServersPerBatch)
            break;
        if (auto id = parse_server_id(raw))
            kept.push_back(std::move(*id));
    }

    // At most four requests in flight: a permit is taken before a request starts and given
    // back when it ends.
    std::counting_semaphore<kMaxBatchRequestsInFlight> permits(kMaxBatchRequestsInFlight);
    std::vector<std::future<std::optional<ServerSummary>>> pending;
    pending.reserve(kept.size());
    for (auto const& id : kept) {
        permits.acquire();
        pending.push_back(c.requests.submit([&c, &permits, id]() -> std::optional<ServerSummary> {
            auto detail = request_server_detail(c.api, id);
            permits.release();
            if (!detail)
                return std::nullopt;
            return detail->server.summary();
        }));
    }
    std::vector<ServerSummary> out;
    out.reserve(pending.size());
    for (auto& future : pending)
        if (auto summary = future.get())
            out.push_back(std::move(*summary));
    return out;
}

std::expected<ServerHistory, ApiError> get_server_history(Catalogue const& c, std::string const& id, HistoryRange range)
{
    return decode_body<ServerHistory>(c.api.cached_get("/v2/servers/" + id + "/history",
                                                       {{"range", std::string(history_range_query_value(range))}},
                                                       kHistoryLifetime));
}

std::expected<FleetNow, ApiError> get_fleet_now(Catalogue const& c)
{
    auto history = decode_body<FleetHistory>(c.api.cached_get("/v2/servers/history", {{"range", "6h"}}, kFleetLifetime));
    if (!history)
        return std::unexpected(history.error());
    return history->now;
}

std::expected<std::vector<PingSite>, ApiError> list_ping_sites(Catalogue const& c) { return request_ping_sites(c.api); }

ApiStatus get_status(Catalogue const& c)
{
    std::optional<DatasetMeta> const remembered = c.api.last_dataset();
    auto report = decode_body<StatusReport>(c.api.fetch_text("/v2/status", {}));
    ApiStatus status;
    if (report) {
        status.apiReachable = true;
        status.reportedStatus = std::move(report->status);
        status.dataset = report->dataset ? report->dataset : remembered;
        return status;
    }
    ApiError const& error = report.error();
    status.dataset = remembered;
    bool const unavailable = error.kind == ApiError::Kind::NotFound
        || (error.kind == ApiError::Kind::Api && (error.status == 404 || error.status == 501));
    if (unavailable) {
        status.apiReachable = c.api.fetch_text("/v2/health", {}).has_value();
        status.note = std::string(kStatusUnavailableNote);
    } else {
        status.apiReachable = false;
        status.note = error.text();
    }
    return status;
}

}  // namespace bkf
