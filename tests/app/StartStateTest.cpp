// What one run leaves for the next besides the state file: the last first page of the list and
// the remembered view, through the commands the page calls and through the files themselves.

#include "tests/support/AppHarness.h"

#include "app/lib/Startup.h"
#include "core/catalogue/LastPageCache.h"
#include "core/json/Record.h"
#include "core/state/ViewStore.h"
#include "platform/DurableFile.h"

#include <fstream>
#include <future>

using namespace bkf;
using Status = CommandReply::Status;

namespace {

std::string list_body(std::string const& tag)
{
    return R"({"data":[{"id":"bm_1","name":")" + tag
        + R"( one","players":40,"maxPlayers":64},)"
          R"({"id":"bm_2","name":")"
        + tag
        + R"( two","players":3,"maxPlayers":64}],)"
          R"("meta":{"totalServers":230,"totalPages":3,"currentPage":1},"dataset":{"onlineServerCount":200}})";
}

void serve_list(test::AppHarness& app, std::string const& tag)
{
    app.server.http().Get("/v2/servers", [tag](auto const& req, auto& res) {
        res.set_content(list_body(tag + " p" + req.get_param_value("page")), "application/json");
    });
}

constexpr std::string_view kQuery =
    R"({"search":"","sort":"name","region":null,"platform":"pc","official":null,"hasMods":true,"battleye":null,"locked":null,"includeOffline":false,"minPlayers":10,"page":1,"perPage":50})";

}  // namespace

TEST(StartState, NothingRememberedOnAFirstRun)
{
    test::AppHarness app;
    EXPECT_EQ(app.ok("get_start_state"), R"({"view":null,"lastPage":null,"link":null})");
}

TEST(StartState, ALinkGivenAtStartIsHandedOverOnce)
{
    test::AppHarness app;
    app.state->pending_link = OpenedLink{std::string("bm_7"), std::nullopt};
    EXPECT_EQ(app.ok("get_start_state"), R"({"view":null,"lastPage":null,"link":{"serverId":"bm_7","message":null}})");
    EXPECT_TRUE(app.state->page_started);
    EXPECT_EQ(app.ok("get_start_state"), R"({"view":null,"lastPage":null,"link":null})");
}

TEST(StartState, TheLastFirstPageIsDrawnAtTheNextStart)
{
    test::AppHarness app;
    serve_list(app, "first");
    auto const before = LastPageCache::now_unix_millis();
    std::string const fresh = app.ok("list_servers", std::string(R"({"query":)") + std::string(kQuery) + "}");
    // Another page, and a failed first page, leave the kept one alone.
    std::string second(kQuery);
    second.replace(second.find(R"("page":1)"), 8, R"("page":2)");
    app.ok("list_servers", R"({"query":)" + second + "}");
    app.state->stop();

    // The next run, against a service that is down.
    app.server.http().Get("/v2/servers", [](auto const&, auto& res) { res.status = 503; });
    app.start();
    std::string const start = app.ok("get_start_state");
    auto const at = start.find(R"("fetchedAt":)");
    ASSERT_NE(at, std::string::npos) << start;
    auto const fetched_at = std::stoll(start.substr(at + 12));
    EXPECT_GE(fetched_at, before);
    EXPECT_LE(fetched_at, LastPageCache::now_unix_millis());
    // The page as it was answered then, the minimum-player filter applied again.
    EXPECT_EQ(start,
              R"({"view":null,"lastPage":{"query":)" + std::string(kQuery) + R"(,"fetchedAt":)" + std::to_string(fetched_at)
                  + R"(,"page":)" + fresh + R"(},"link":null})");
    EXPECT_NE(fresh.find("first p1 one"), std::string::npos);
    EXPECT_EQ(fresh.find("first p1 two"), std::string::npos);
}

TEST(StartState, TheKeptPageIsAnEarlierRunsNeverThisRunsOwn)
{
    test::AppHarness app;
    auto tag = std::make_shared<std::string>("earlier");
    app.server.http().Get("/v2/servers", [tag](auto const& req, auto& res) {
        res.set_content(list_body(*tag + " p" + req.get_param_value("page")), "application/json");
    });
    std::string const first_query = json::encode_json(first_page_query(*app.state));
    app.ok("list_servers", R"({"query":)" + first_query + "}");
    app.state->stop();

    // The window asks for the first page before its page asks for the kept one; the answer is in
    // before the page asks (the page's own request for the same page waits for it).
    *tag = "this run";
    app.start();
    prefetch_first_page(*app.state);
    std::string const fresh = app.ok("list_servers", R"({"query":)" + first_query + "}");
    EXPECT_NE(fresh.find("this run p1 one"), std::string::npos);
    std::string const start = app.ok("get_start_state");
    EXPECT_NE(start.find("earlier p1 one"), std::string::npos) << start;
    EXPECT_EQ(start.find("this run"), std::string::npos) << start;
    // A second start state of the same run (the page reloaded) has no earlier page to show.
    EXPECT_EQ(app.ok("get_start_state"), R"({"view":null,"lastPage":null,"link":null})");
    app.state->stop();

    // This run's page was kept for the next, once the earlier one had been read.
    app.start();
    EXPECT_NE(app.ok("get_start_state").find("this run p1 one"), std::string::npos);
    // Without a window (a command line), a page fetched in this run is not offered as an earlier one.
    app.ok("list_servers", R"({"query":)" + first_query + "}");
    app.state->stop();
    app.start();
    app.ok("list_servers", R"({"query":)" + first_query + "}");
    EXPECT_EQ(app.ok("get_start_state"), R"({"view":null,"lastPage":null,"link":null})");
}

TEST(StartState, DamagedOrForeignPagesAreIgnored)
{
    test::AppHarness app;
    serve_list(app, "kept");
    app.ok("list_servers", std::string(R"({"query":)") + std::string(kQuery) + "}");
    app.state->stop();
    auto const file = app.dir.path() / "cache" / kLastPageFileName;
    std::string const good = test::read_file(file);
    auto const line_end = good.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    std::string const header = good.substr(0, line_end);
    std::string const body = good.substr(line_end + 1);
    auto replaced = [&](std::string text, std::string const& from, std::string const& to) {
        auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };

    std::string const cases[] = {
        "",
        header,
        good.substr(0, good.size() / 2),
        "\xef\xbb\xbf" + good,
        replaced(header, R"("format":1)", R"("format":2)") + "\n" + body,
        replaced(header, app.server.origin(), "http://127.0.0.1:1") + "\n" + body,
        replaced(header, R"("page":1)", R"("page":3)") + "\n" + body,
        replaced(header, R"("fetchedAt":)", R"("fetchedAt":"x","y":)") + "\n" + body,
        header + "\n" + replaced(body, R"("players":40)", R"("players":"forty")"),
        header + "\n" + R"({"data":{}})",
        header + "\n" + body + "junk",
    };
    for (auto const& bytes : cases) {
        test::write_file(file, bytes);
        app.start();
        EXPECT_EQ(app.ok("get_start_state"), R"({"view":null,"lastPage":null,"link":null})") << bytes.substr(0, 200);
        app.state->stop();
    }
    // A folder where the file should be is no page either.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    app.start();
    EXPECT_EQ(app.ok("get_start_state"), R"({"view":null,"lastPage":null,"link":null})");
}

TEST(StartState, TheViewIsRememberedAcrossRuns)
{
    test::AppHarness app;
    std::string const view =
        R"({"query":)" + std::string(kQuery) + R"(,"columnSort":{"key":"ping","dir":"desc"},"view":"favorites"})";
    EXPECT_EQ(app.ok("remember_view", R"({"view":)" + view + "}"), "null");
    // Later choices replace earlier ones; the page number is not kept.
    std::string later(view);
    later.replace(later.find(R"("page":1)"), 8, R"("page":7)");
    later.replace(later.find(R"("favorites")"), 11, R"("settings")");
    app.ok("remember_view", R"({"view":)" + later + "}");
    app.state->stop();
    app.start();
    std::string expected(view);
    expected.replace(expected.find(R"("favorites")"), 11, R"("settings")");
    EXPECT_EQ(app.ok("get_start_state"), R"({"view":)" + expected + R"(,"lastPage":null,"link":null})");

    // What is not a view is refused and changes nothing.
    std::pair<std::string, std::string> const refused[] = {
        {"{}", R"("invalid args `view` for command `remember_view`: command remember_view missing required key view")"},
        {R"({"view":{"view":"browse"}})", R"("invalid args `view` for command `remember_view`: missing field `query`")"},
        {R"({"view":{"query":{},"view":"map"}})",
         R"("invalid args `view` for command `remember_view`: unknown variant `map`, expected one of `browse`, `favorites`, `recent`, `settings`")"},
        {R"({"view":{"query":{},"columnSort":{"key":"players"}}})",
         R"("invalid args `view` for command `remember_view`: missing field `dir`")"},
        {R"({"view":{"query":{"perPage":-1}}})",
         R"("invalid args `view` for command `remember_view`: invalid value: integer `-1`, expected u32")"},
    };
    for (auto const& [args, rejection] : refused) {
        CommandReply const reply = app.invoke("remember_view", args);
        EXPECT_EQ(reply.status, Status::Rejected) << args;
        EXPECT_EQ(reply.value(), rejection);
    }
    app.state->stop();
    app.start();
    EXPECT_EQ(app.ok("get_start_state"), R"({"view":)" + expected + R"(,"lastPage":null,"link":null})");
}

TEST(StartState, TheChosenLanguageIsKeptWithTheViewAndOnlyAShippedOne)
{
    test::AppHarness app;
    std::string const desktop = app.state->desktop_language;
    EXPECT_EQ(app.ok("get_language"), R"({"choice":null,"desktop":")" + desktop + R"("})");
    // Tags are taken in any case and either separator, and kept in the shipped form.
    EXPECT_EQ(app.ok("set_language", R"({"language":"PT_br"})"), R"({"choice":"pt-BR","desktop":")" + desktop + R"("})");
    // A language the launcher does not ship (it names a file served to the page) is refused and changes nothing.
    for (std::string const tag : {"xx", "../en", "", "en/../de"}) {
        CommandReply const reply = app.invoke("set_language", R"({"language":")" + tag + R"("})");
        EXPECT_EQ(reply.status, Status::Error) << tag;
        EXPECT_EQ(reply.value(), R"({"kind":"invalid_language","message":"Not a language the launcher ships."})");
    }
    EXPECT_EQ(app.invoke("set_language", "{}").status, Status::Rejected);
    app.state->stop();
    app.start();
    EXPECT_EQ(app.ok("get_language"), R"({"choice":"pt-BR","desktop":")" + desktop + R"("})");
    // Back to the desktop's language.
    app.ok("set_language", R"({"language":null})");
    app.state->stop();
    app.start();
    EXPECT_EQ(app.ok("get_language"), R"({"choice":null,"desktop":")" + desktop + R"("})");
}

TEST(StartState, ViewFileKeepsTheWindowAndSurvivesDamage)
{
    test::TempDir dir;
    ThreadPool writer("bkf-test-writer", 1);
    {
        ViewStore store(dir.path());
        store.write_on(writer);
        store.remember_window(WindowPlacement{-40, 25, 1200, 800, true, true, 1.25});
        RememberedView view;
        view.view = PageView::Recent;
        store.remember_view(view);
    }
    writer.stop();
    ViewStore again(dir.path());
    ASSERT_TRUE(again.window().has_value());
    EXPECT_EQ(again.window()->x, -40);
    EXPECT_EQ(again.window()->width, 1200u);
    EXPECT_TRUE(again.window()->maximized);
    EXPECT_EQ(again.window()->zoom, 1.25);
    ASSERT_TRUE(again.view().has_value());
    EXPECT_EQ(again.view()->view, PageView::Recent);
    // No temporary file is left beside it (Windows keeps its lock file).
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.path().filename() != ".lock";
    EXPECT_EQ(files, 1u);

    // A search of 70 KB is kept to its first 512 bytes: the file stays small enough to be read
    // back, window placement included.
    {
        ViewStore store(dir.path());
        store.write_on(writer);
        RememberedView view;
        view.query.search = std::string(70'000, 's');
        view.query.region = std::string(70'000, 'r');
        store.remember_view(view);
        store.remember_window(WindowPlacement{10, 20, 1000, 700, true, false});
    }
    {
        ViewStore store(dir.path());
        ASSERT_TRUE(store.view().has_value());
        EXPECT_EQ(store.view()->query.search, std::string(512, 's'));
        EXPECT_EQ(store.view()->query.region, std::string(512, 'r'));
        ASSERT_TRUE(store.window().has_value());
        EXPECT_EQ(store.window()->width, 1000u);
    }

    // A language in the file that the launcher does not ship is read as none.
    test::write_file(dir.path() / kViewFileName, R"({"format":1,"language":"../../etc/passwd"})");
    EXPECT_FALSE(ViewStore(dir.path()).language().has_value());
    test::write_file(dir.path() / kViewFileName, R"({"format":1,"language":"de"})");
    EXPECT_EQ(ViewStore(dir.path()).language(), "de");

    for (std::string const bytes : {"", "{", R"({"format":9,"view":{"query":{}}})", R"({"view":{"query":{}}})", "\x80\x81"}) {
        test::write_file(dir.path() / kViewFileName, bytes);
        ViewStore damaged(dir.path());
        EXPECT_FALSE(damaged.view().has_value()) << bytes;
        EXPECT_FALSE(damaged.window().has_value()) << bytes;
    }
}

// The window shares the view store and may outlive the launcher's state (its last placement
// comes as it closes): what it remembers then is still written, on the thread that tells it.
TEST(StartState, APlacementRememberedAfterTheStateIsGoneIsWritten)
{
    test::AppHarness app;
    std::shared_ptr<ViewStore> views = app.state->views;
    ASSERT_TRUE(views);
    app.commands.reset();
    app.state.reset();
    views->remember_window(WindowPlacement{5, 6, 1111, 777, true, false});
    ViewStore again(app.dir.path() / "state");
    ASSERT_TRUE(again.window().has_value());
    EXPECT_EQ(again.window()->width, 1111u);
}

TEST(StartState, TheFirstPageAskedForAtStartServesThePagesFirstRequest)
{
    test::AppHarness app;
    std::atomic<int> asked = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    app.server.http().Get("/v2/servers", [&](auto const& req, auto& res) {
        ++asked;
        released.wait();
        res.set_content(list_body("p" + req.get_param_value("page")), "application/json");
    });
    app.ok("update_settings",
           R"({"settings":{"perPage":200,"autoRefresh":true,"refreshIntervalSecs":30,"discordPresence":false}})");
    std::string const view = R"({"query":)" + std::string(kQuery) + R"(,"columnSort":null,"view":"browse"})";
    app.ok("remember_view", R"({"view":)" + view + "}");

    // The remembered query with the stored page size: what the page asks for first.
    ServerQuery const first = first_page_query(*app.state);
    EXPECT_EQ(first.sort, ServerSort::Name);
    EXPECT_EQ(first.minPlayers, 10u);
    EXPECT_EQ(first.perPage, 200u);
    prefetch_first_page(*app.state);

    // The page's request comes while the prefetch is still on its way, and takes its answer.
    std::string query(kQuery);
    query.replace(query.find(R"("perPage":50)"), 12, R"("perPage":200)");
    auto page = std::async(std::launch::async, [&] { return app.ok("list_servers", R"({"query":)" + query + "}"); });
    release.set_value();
    EXPECT_NE(page.get().find("p1 one"), std::string::npos);
    EXPECT_EQ(asked.load(), 1);
}
