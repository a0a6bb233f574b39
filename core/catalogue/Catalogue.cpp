/*
 * Builds paths and query pairs, awaits the API client, moves to the caller's executor and decodes
 * the JSON there into typed results. Requests go through `cached` with a lifetime, except the
 * status and health probes, which use `fetched`. Errors pass back to the caller, but get_servers
 * drops them and get_status folds them into its answer. A list body is rewritten and filtered by
 * read_list_page, and the result can be kept in the page memo. The listener is told of each listed
 * page and of servers asked for through get_server.
 */
#include "core/catalogue/Catalogue.h"

#include "core/Try.h"

#include "core/ServerId.h"
#include "core/concurrency/Await.h"
#include "core/json/Transcode.h"
#include "core/state/StateStore.h"
#include "core/text/Utf8.h"

#include <algorithm>

namespace bkf {

namespace {

// Unparsable text and JSON of the wrong shape both end as the same decode error, so callers cannot
// tell them apart.
template <class T>
std::expected<T, ApiError> decode_text(std::string const& text)
{
    auto element = json::parse_in_place(text);
    T decoded{};
    if (!element || !json::decode_value(*element, decoded))
        return std::unexpected(ApiError::decode());
    return decoded;
}

// A failed request returns its own error unchanged; the body is dereferenced only on success.
template <class T>
std::expected<T, ApiError> decode_body(std::expected<SharedBody, ApiError> const& body)
{
    return decode_text<T>(*TRY(body));
}

template <class T>
std::expected<T, ApiError> decode_body(std::expected<std::string, ApiError> const& body)
{
    return decode_text<T>(TRY(body));
}

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

// These are the service's spellings, not the names EnumTraits gives the same values: SixHours is
// "sixHours" in our JSON but "6h" in the query.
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
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "24h";
}

namespace {

// The client answers on the transport's thread; the catalogue goes on on its caller's executor.
// A page from the response cache is answered where it was asked for, with no hand-off.
Task<std::expected<SharedBody, ApiError>> cached(Catalogue c, std::string path, QueryPairs query, std::chrono::seconds lifetime)
{
    auto body = co_await c.api.cached_get(std::move(path), std::move(query), lifetime);
    // Comes before the return so that the caller's decoding runs on its own executor and does not
    // hold up the transport's thread.
    co_await resume_on(c.tasks);
    co_return body;
}

Task<std::expected<std::string, ApiError>> fetched(Catalogue c, std::string path)
{
    auto text = co_await c.api.fetch_text(std::move(path), {});
    co_await resume_on(c.tasks);
    co_return text;
}

}  // namespace

// The id is joined into the path as it stands, with no escaping, so it must already be normalised.
// A reply without a dataset gives a default DatasetMeta, not an error.
Task<std::expected<ServerDetailResult, ApiError>> request_server_detail(Catalogue c, std::string id)
{
    std::string path = "/v2/servers/" + id;
    auto body = co_await cached(c, std::move(path), {}, kDetailLifetime);
    CO_TRY(auto response, decode_body<ServerDetailResponse>(body));
    co_return ServerDetailResult{std::move(response.server), response.dataset.value_or(DatasetMeta{})};
}

Task<std::expected<std::vector<PingSite>, ApiError>> request_ping_sites(Catalogue c)
{
    auto body = co_await cached(c, "/v2/servers/ping-sites", {}, kPingSitesLifetime);
    CO_TRY(auto response, decode_body<PingSitesResponse>(body));
    co_return std::move(response.sites);
}

// Optional filters left unset are not sent, while one set to false is sent as "false".
// `minPlayers` has no pair here: it is applied to the reply in read_list_page.
QueryPairs list_query_pairs(ServerQuery const& q)
{
    QueryPairs pairs;
    pairs.reserve(12);
    // Page 0 is asked for as page 1.
    pairs.emplace_back("page", std::to_string(q.page == 0 ? 1 : q.page));
    // Held within 1 to 500: 0 becomes 1 and 1000 becomes 500.
    pairs.emplace_back("perPage", std::to_string(std::clamp<std::uint32_t>(q.perPage, 1, 500)));
    pairs.emplace_back("sort", std::string(json::enum_name(q.sort)));
    // Text that is blank after trimming counts as no filter; the same goes for the region.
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
    auto root = TRY(json::parse_in_place(body));
    ServersPageFrame frame;
    TRY(json::decode_value(root, frame));
    simdjson::dom::array servers;
    // The frame leaves `data` undecoded, so its being an array has to be checked here.
    if (frame.data.get(servers) != simdjson::SUCCESS)
        return std::unexpected(json::invalid_type(frame.data, "a sequence"));

    ServerListPage out;
    json::JsonWriter w;
    // Room for an eighth more than the body, 900 bytes for one of 800, to spare the writer from
    // growing.
    w.reserve(body.size() + body.size() / 8);
    w.begin_array();
    for (json::Element server : servers) {
        json::GivenRecord<ServerSummary> given;
        // The server is written before its player count is known, so the mark taken here is what
        // lets it be taken out again. With min_players 10, a server with 3 players is written,
        // rewound and counted in filteredOut.
        auto const mark = w.mark();
        // A server that fails its checks fails the whole page, even if it would have been filtered
        // out.
        TRY(given.gather(server));
        TRY(given.transcode(w));
        std::uint32_t players = 0;
        TRY(given.decode_member("players", players));
        if (players < min_players) {
            w.rewind(mark);
            ++out.filteredOut;
        }
    }
    w.end_array();
    out.servers.text = std::move(w).take();
    // The totals are the service's own and are not lowered by what was filtered out of this page.
    out.totalServers = frame.meta.totalServers;
    out.totalPages = frame.meta.totalPages;
    out.currentPage = frame.meta.currentPage;
    out.dataset = frame.dataset.value_or(DatasetMeta{});
    return out;
}

Task<std::expected<ServerListPage, ApiError>> list_servers(Catalogue c, ServerQuery query)
{
    QueryPairs pairs = list_query_pairs(query);
    CO_TRY(SharedBody body, co_await cached(c, "/v2/servers", std::move(pairs), kListLifetime));
    std::optional<ServerListPage> page;
    // The key needs minPlayers beside the body: it is not part of the request, so queries that
    // differ only in it can share one cached body and still need different pages.
    if (auto const kept = c.pages ? c.pages->find(body, query.minPlayers) : nullptr)
        page = *kept;
    if (!page) {
        auto read = read_list_page(*body, query.minPlayers);
        if (!read)
            co_return std::unexpected(ApiError::decode());
        page = std::move(*read);
        if (c.pages)
            c.pages->keep(body, query.minPlayers, *page);
    }
    // Told for memo hits as well as fresh reads, and before the page is moved into the result.
    if (c.listener)
        c.listener->page_listed(query, body, *page);
    co_return std::move(*page);
}

namespace {

// The listener saves the recent list, which may wait on another process's lock and on the disk:
// it runs on the blocking pool while the detail goes to the page at network speed.
void tell_shown(Catalogue const& c, std::string const& id, ServerDetailResult const& detail)
{
    if (!c.listener)
        return;
    // The job owns copies of the id, server and dataset, because get_server moves the server out
    // of `detail` while the job may still be waiting. The listener is held by plain pointer and
    // must outlive the job.
    c.blocking.post([listener = c.listener, id, server = detail.server, dataset = detail.dataset] {
        listener->server_shown(id, server, dataset);
    });
}

}  // namespace

Task<std::expected<ServerDetail, ApiError>> get_server(Catalogue c, std::string id)
{
    CO_TRY(auto detail, co_await request_server_detail(c, id));
    tell_shown(c, id, detail);
    co_return std::move(detail.server);
}

namespace {

// An error becomes an empty result, so one missing server does not spoil the batch. The listener
// is not told of these.
Task<std::optional<ServerSummary>> summary_of(Catalogue c, std::string id)
{
    auto detail = co_await request_server_detail(c, std::move(id));
    if (!detail)
        co_return std::nullopt;
    co_return detail->server.summary();
}

}  // namespace

Task<std::vector<ServerSummary>> get_servers(Catalogue c, std::vector<std::string> ids)
{
    std::vector<Task<std::optional<ServerSummary>>> requests;
    for (auto const& raw : ids) {
        // The limit counts accepted ids, not the ones read: of 45 ids whose first 3 are rejected,
        // the next 40 are fetched and the last 2 are never looked at. A repeated id takes a place
        // each time.
        if (requests.size() == kMaxServersPerBatch)
            break;
        if (auto id = parse_server_id(raw))
            requests.push_back(summary_of(c, std::move(*id)));
    }
    auto summaries = co_await gather(std::move(requests), kMaxBatchRequestsInFlight, c.tasks);
    std::vector<ServerSummary> out;
    out.reserve(summaries.size());
    for (auto& summary : summaries)
        if (summary)
            out.push_back(std::move(*summary));
    co_return out;
}

Task<std::expected<ServerHistory, ApiError>> get_server_history(Catalogue c, std::string id, HistoryRange range)
{
    std::string path = "/v2/servers/" + id + "/history";
    QueryPairs pairs{{"range", std::string(history_range_query_value(range))}};
    auto body = co_await cached(c, std::move(path), std::move(pairs), kHistoryLifetime);
    co_return decode_body<ServerHistory>(body);
}

Task<std::expected<FleetNow, ApiError>> get_fleet_now(Catalogue c)
{
    // Only the current figures are kept from the reply, so the shortest range is asked for.
    QueryPairs pairs{{"range", "6h"}};
    auto body = co_await cached(c, "/v2/servers/history", std::move(pairs), kFleetLifetime);
    CO_TRY(auto history, decode_body<FleetHistory>(body));
    co_return history.now;
}

Task<std::expected<std::vector<PingSite>, ApiError>> list_ping_sites(Catalogue c)
{
    auto sites = co_await request_ping_sites(c);
    co_return sites;
}

Task<ApiStatus> get_status(Catalogue c)
{
    // Copied before the request, to stand in when the report fails or carries no dataset.
    std::optional<DatasetMeta> const remembered = c.api.last_dataset();
    auto body = co_await fetched(c, "/v2/status");
    auto report = decode_body<StatusReport>(body);
    ApiStatus status;
    if (report) {
        status.apiReachable = true;
        status.reportedStatus = std::move(report->status);
        status.dataset = report->dataset ? report->dataset : remembered;
        co_return status;
    }
    ApiError const& error = report.error();
    status.dataset = remembered;
    // A missing endpoint says nothing about whether the service is up, so 404, 501 and NotFound
    // lead to the health probe. Another status, such as 500, is reported as unreachable with the
    // error's text.
    bool const unavailable = error.kind == ApiError::Kind::NotFound
        || (error.kind == ApiError::Kind::Api && (error.status == 404 || error.status == 501));
    if (unavailable) {
        auto health = co_await fetched(c, "/v2/health");
        // Only whether the probe succeeded counts; its text is not read. The note is set either
        // way.
        status.apiReachable = health.has_value();
        status.note = std::string(kStatusUnavailableNote);
    } else {
        status.apiReachable = false;
        status.note = error.text();
    }
    co_return status;
}

}  // namespace bkf
