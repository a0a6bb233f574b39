/*
 * Drives the catalogue commands end to end against a stub HTTP server that belongs to the harness.
 * A test registers handlers for the paths it needs, sends a command with JSON arguments, then
 * checks the JSON reply, the requests the server recorded and what the app's state now holds.
 * Handlers must be registered before the command that reaches them. Several tests depend on state
 * left by an earlier command in the same harness, such as a cached body or the remembered dataset,
 * so the order of calls inside a test matters.
 */
#include "platform/FolderLock.h"
#include "tests/support/AppHarness.h"
#include "tests/support/Eventually.h"

#include <future>

#include <atomic>
#include <mutex>

using namespace bkf;
using Status = CommandReply::Status;

namespace {

// Lower-case form of the id; GetServerRecordsRecentAndAnnounces asks with the upper-case spelling
// and expects this one back.
constexpr char const* kCatalogueA = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// The name is built from the player count, so 3 players gives "S3", and a test can tell from the
// reply's text which servers survived a filter.
std::string server_json(std::string const& id, int players)
{
    return R"({"id":")" + id + R"(","name":"S)" + std::to_string(players) + R"(","players":)" + std::to_string(players) + "}";
}

// The name is pasted in unescaped, so callers pass JSON escapes themselves. The body leaves out
// the port on purpose of the reply check: a missing port must come back as 0.
std::string detail_body(std::string const& id, std::string const& name)
{
    return R"({"dataset":{"onlineServerCount":7},"server":{"id":")" + id + R"(","name":")" + name
        + R"(","players":3,"maxPlayers":64,"host":"203.0.113.9","mods":[]}})";
}

}  // namespace

TEST(Catalogue, ListQueryPairsAndFilter)
{
    test::AppHarness app;
    // The handler ignores the query and returns the same three servers, with 3, 10 and 12 players,
    // so the cases are told apart only by the request target.
    app.server.http().Get("/v2/servers", [](auto const&, auto& res) {
        res.set_content(R"({"meta":{"totalPages":4,"currentPage":1,"totalServers":300},"data":[)" + server_json(kCatalogueA, 3)
                            + "," + server_json("bm_1", 10) + "," + server_json("bm_2", 12) + "]}",
                        "application/json");
    });
    struct Case {
        std::string query;
        std::string target;
    };
    // Numbers are clamped rather than refused: page 0 becomes 1, perPage 1000 becomes 500 and 0
    // becomes 1. Text is trimmed, and blank text is left out. For official, null is left out while
    // false is sent; includeOffline is sent only when true. The parameters keep one fixed order
    // whatever the order in the JSON.
    Case const cases[] = {
        {"{}", "/v2/servers?page=1&perPage=100&sort=players"},
        {R"({"page":0,"perPage":1000})", "/v2/servers?page=1&perPage=500&sort=players"},
        {R"({"perPage":0,"search":"   "})", "/v2/servers?page=1&perPage=1&sort=players"},
        {R"({"search":"  conflict  ","region":" eu-west ","platform":"xbox","official":false,"hasMods":true,"battleye":true,"locked":false,"includeOffline":true,"sort":"lastSeen","page":3})",
         "/v2/"
         "servers?page=3&perPage=100&sort=lastSeen&search=conflict&region=eu-west&platform=xbox&official=false&hasMods=true&"
         "battleye=true&locked=false&includeOffline=true"},
        {R"({"official":null,"includeOffline":false,"region":"  ","sort":"newest"})",
         "/v2/servers?page=1&perPage=100&sort=newest"},
    };
    for (auto const& c : cases) {
        app.ok("list_servers", R"({"query":)" + c.query + "}");
        // Every case needs a target of its own: a repeated one could be answered from the cache,
        // and back() would still be the previous case's request.
        EXPECT_EQ(app.server.requests().back().target, c.target) << c.query;
    }

    // minPlayers is applied here and shares the cache entry.
    std::size_t const before = app.server.requests().size();
    // Apart from the floor this is the same query as the first case, "{}", whose body is still
    // cached. The floor is inclusive: S10 stays and S3 goes, giving filteredOut 1, while the
    // totals remain the service's own 300 and 4.
    std::string const page = app.ok("list_servers", R"({"query":{"minPlayers":10}})");
    EXPECT_EQ(app.server.requests().size(), before);
    EXPECT_NE(page.find(R"("totalServers":300,"totalPages":4,"currentPage":1,"filteredOut":1)"), std::string::npos) << page;
    // The quotes make the search match whole names only.
    EXPECT_EQ(page.find("\"S3\""), std::string::npos);
    EXPECT_NE(page.find("\"S10\""), std::string::npos);
}

TEST(Catalogue, ListWithoutMetaOrDatasetAndStatusFallback)
{
    test::AppHarness app;
    app.server.http().Get("/v2/servers", [](auto const&, auto& res) { res.set_content(R"({"data":[]})", "application/json"); });
    app.server.http().Get("/v2/health", [](auto const&, auto& res) { res.set_content("ok", "text/plain"); });
    // A 404 here means the endpoint is not served, so reachability is taken from /v2/health
    // instead.
    app.server.http().Get("/v2/status", [](auto const&, auto& res) { res.status = 404; });

    // Before any list: no dataset remembered.
    EXPECT_EQ(
        app.ok("get_status"),
        R"({"apiReachable":true,"dataset":null,"reportedStatus":null,"note":"This API deployment does not serve /v2/status; freshness is read from the server dataset."})");
    // A list body without a dataset still leaves one with default values behind, which is why the
    // next get_status shows an object where the first showed null.
    std::string const page = app.ok("list_servers", R"({"query":{}})");
    EXPECT_NE(page.find(R"("totalServers":0,"totalPages":0,"currentPage":0,"filteredOut":0,"dataset":{"warming":false)"),
              std::string::npos);
    EXPECT_NE(app.ok("get_status").find(R"("dataset":{"warming":false,"stale":false,"snapshotAgeSeconds":0)"), std::string::npos);
}

TEST(Catalogue, StatusFailuresBecomeNotes)
{
    test::AppHarness app;
    // Atomic because the handler reads it on a server thread while the test changes it.
    std::atomic<int> mode = 0;
    app.server.http().Get("/v2/status", [&](auto const&, auto& res) {
        if (mode == 0)
            res.set_content("{not json", "application/json");
        else if (mode == 1)
            res.set_content(R"({"status":"ok","dataset":{"stale":true}})", "application/json");
        else
            res.status = 501;
    });
    app.server.http().Get("/v2/health", [](auto const&, auto& res) { res.status = 503; });
    EXPECT_EQ(
        app.ok("get_status"),
        R"({"apiReachable":false,"dataset":null,"reportedStatus":null,"note":"unexpected response shape from the Brackenfield API"})");
    // An unreadable status body settles the answer by itself; the health endpoint is not
    // consulted.
    EXPECT_EQ(app.server.count("/v2/health"), 0u);
    mode = 1;
    EXPECT_NE(app.ok("get_status").find(R"("apiReachable":true,"dataset":{"warming":false,"stale":true)"), std::string::npos);
    // A 501 leads to the health probe just as a 404 does, and the probe's 503 is what makes
    // apiReachable false.
    mode = 2;
    EXPECT_NE(app.ok("get_status").find(R"("apiReachable":false)"), std::string::npos);
    EXPECT_EQ(app.server.count("/v2/health"), 3u);  // retried 5xx

    test::AppHarness offline;
    // With nothing listening the command still succeeds; the failure shows only in apiReachable
    // and the note.
    offline.server.http().stop();
    EXPECT_EQ(offline.ok("get_status"),
              R"({"apiReachable":false,"dataset":null,"reportedStatus":null,"note":"could not reach the Brackenfield API"})");
}

TEST(Catalogue, GetServerRecordsRecentAndAnnounces)
{
    test::AppHarness app;
    app.server.http().Get(R"(/v2/servers/([^/]+))", [](auto const& req, auto& res) {
        // The C++ literal puts a backslash and a t into the JSON, which decodes to the real tab
        // expected in the recent entry below.
        res.set_content(detail_body(req.matches[1], "Alpha\\tOne"), "application/json");
    });
    std::string const detail = app.ok("get_server", R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})");
    EXPECT_NE(detail.find(R"("host":"203.0.113.9","port":0)"), std::string::npos);
    EXPECT_EQ(app.server.requests().back().path, std::string("/v2/servers/") + kCatalogueA);
    // The recent entry may be recorded after the reply has been given, so it is polled for.
    ASSERT_TRUE(test::eventually([&] { return !app.state->store->view().recents.empty(); }));
    auto const recents = app.state->store->view().recents;
    ASSERT_EQ(recents.size(), 1u);
    EXPECT_EQ(recents[0].id, kCatalogueA);
    EXPECT_EQ(recents[0].name, "Alpha\tOne");
    // A detail reply refreshes the remembered dataset too, not only a list reply.
    ASSERT_TRUE(app.state->api->last_dataset());
    EXPECT_EQ(app.state->api->last_dataset()->onlineServerCount, 7u);
}

// Showing a server never waits for the recent list's save: another process holding the state
// folder's lock (here for as long as the save would wait) leaves the detail's answer alone, and
// the recent server is written once the lock is free.
TEST(Catalogue, AServerShowsWhileAnotherProcessHoldsTheStateFile)
{
    test::AppHarness app;
    // Long enough that the save is still waiting for the lock when the answer is checked.
    app.start([](StartupOptions& options) { options.state_lock_wait = std::chrono::minutes(10); });
    app.server.http().Get(R"(/v2/servers/([^/]+))", [](auto const& req, auto& res) {
        res.set_content(detail_body(req.matches[1], "Alpha"), "application/json");
    });
    auto const config = app.dir.path() / "config";
    std::filesystem::create_directories(config);
    // Must be taken before the command is dispatched, or the save could finish first and the test
    // would prove nothing.
    auto held = platform::FolderLock::acquire(config, std::chrono::milliseconds(0));
    ASSERT_TRUE(held);

    std::promise<CommandReply> answered;
    // Dispatched with a callback, so that the wait for the answer can be bounded below.
    app.commands->dispatch_text("get_server", std::string(R"({"id":")") + kCatalogueA + R"("})",
                                [&answered](CommandReply reply) { answered.set_value(std::move(reply)); });
    auto answer = answered.get_future();
    // A bound only for a fault: the save would hold the answer for ten minutes.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get().status, Status::Ok);
    // Shows that the save really was held back when the answer came.
    EXPECT_FALSE(std::filesystem::exists(config / "launcher-state.json"));

    // Moving the lock into an optional lets reset() destroy it, and so free the folder, at this
    // point instead of at the end of the test.
    std::optional<platform::FolderLock> release{std::move(*held)};
    release.reset();
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(config / "launcher-state.json"); }));
    // Waits until the store has nothing left to save before the file is read.
    ASSERT_TRUE(test::eventually([&] { return !app.state->store->has_unsaved(); }));
    auto const on_disk = json::decode_json<LocalState>(test::read_file(config / "launcher-state.json"));
    ASSERT_TRUE(on_disk.has_value());
    ASSERT_EQ(on_disk->recents.size(), 1u);
    EXPECT_EQ(on_disk->recents[0].id, kCatalogueA);
}

TEST(Catalogue, GetServersKeepsOrderSkipsFailuresAndBoundsConcurrency)
{
    test::AppHarness app(16);
    std::mutex mutex;
    // Both counters are guarded by the mutex, since handlers run on several threads at once.
    int in_flight = 0;
    int most = 0;
    app.server.http().Get(R"(/v2/servers/([^/]+))", [&](auto const& req, auto& res) {
        {
            // The inner block frees the mutex before the sleep; holding it would serialise the
            // handlers and hide any overlap.
            std::lock_guard lock(mutex);
            most = std::max(most, ++in_flight);
        }
        std::string const id = req.matches[1];
        // Keeps requests open long enough for them to overlap, so that too much concurrency would
        // show in the peak.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (id == "bm_404")
            res.status = 404;
        else
            res.set_content(detail_body(id, id), "application/json");
        std::lock_guard lock(mutex);
        --in_flight;
    });
    // "bad id" and "BM_X" are dropped without using a place. The loop adds bm_3 to bm_49, which
    // makes 50 acceptable ids and so exceeds the limit of 40.
    std::string ids = R"(["bm_1","bad id","bm_404","BM_X","bm_2")";
    for (int i = 3; i < 50; ++i)
        ids += ",\"bm_" + std::to_string(i) + "\"";
    ids += "]";
    std::string const result = app.ok("get_servers", R"({"ids":)" + ids + "}");
    auto decoded = json::decode_json<std::vector<ServerSummary>>(result);
    ASSERT_TRUE(decoded.has_value());
    // 40 accepted ids (bm_1, bm_404, bm_2 .. bm_39); bm_404 failed.
    ASSERT_EQ(decoded->size(), 39u);
    EXPECT_EQ((*decoded)[0].id, "bm_1");
    EXPECT_EQ((*decoded)[1].id, "bm_2");
    EXPECT_EQ(decoded->back().id, "bm_39");
    EXPECT_EQ(result.find("\"present\""), std::string::npos);
    EXPECT_LE(most, 4);
    // Unlike get_server, a batch lookup leaves the recent list alone.
    EXPECT_TRUE(app.state->store->view().recents.empty());
    EXPECT_EQ(app.ok("get_servers", R"({"ids":[]})"), "[]");
}

TEST(Catalogue, HistoryFleetAndPingSites)
{
    test::AppHarness app;
    app.server.http().Get(R"(/v2/servers/bm_5/history)", [](auto const&, auto& res) {
        res.set_content(
            R"({"serverId":"bm_5","range":"7d","bucket":"1 hour","points":[{"t":1,"avg":2,"min":1,"max":3,"cap":0}]})",
            "application/json");
    });
    app.server.http().Get("/v2/servers/history", [](auto const&, auto& res) {
        res.set_content(R"({"now":{"players":1234},"series":[1,2,3]})", "application/json");
    });
    app.server.http().Get("/v2/servers/ping-sites", [](auto const&, auto& res) {
        res.set_content(R"({"sites":[{"id":"eu","label":"Europe","address":"198.51.100.1","extra":1}]})", "application/json");
    });
    // The command's range name is translated for the service: oneWeek is sent as 7d.
    EXPECT_EQ(app.ok("get_server_history", R"({"id":"bm_5","range":"oneWeek"})"),
              R"({"serverId":"bm_5","range":"7d","bucket":"1 hour","points":[{"t":1,"avg":2,"min":1,"max":3,"cap":0}]})");
    EXPECT_EQ(app.server.requests().back().target, "/v2/servers/bm_5/history?range=7d");
    // Fields the service omits become 0, and the series is not passed on.
    EXPECT_EQ(app.ok("get_fleet_now"), R"({"onlineServers":0,"players":1234,"capacity":0,"queue":0})");
    EXPECT_EQ(app.server.requests().back().target, "/v2/servers/history?range=6h");
    // The unknown "extra" is dropped and the missing regionGroup becomes an empty string.
    EXPECT_EQ(app.ok("list_ping_sites"), R"([{"id":"eu","label":"Europe","regionGroup":"","address":"198.51.100.1"}])");
}

TEST(Catalogue, UndecodableBodiesAreDecodeErrorsAndStayCached)
{
    test::AppHarness app;
    app.server.http().Get("/v2/servers", [](auto const&, auto& res) {
        // One negative player count makes the whole body undecodable.
        res.set_content(R"({"data":[{"id":"bm_1","players":-4}]})", "application/json");
    });
    // The second round must repeat the error from the cached body, hence the single request
    // counted below.
    for (int i = 0; i < 2; ++i) {
        CommandReply const reply = app.invoke("list_servers", R"({"query":{}})");
        EXPECT_EQ(reply.status, Status::Error);
        EXPECT_EQ(reply.value(), R"({"kind":"decode","message":"unexpected response shape from the Brackenfield API"})");
    }
    EXPECT_EQ(app.server.count("/v2/servers"), 1u);
    // A body that fails to decode leaves no dataset behind, though one that merely lacks it does.
    EXPECT_FALSE(app.state->api->last_dataset());
}
