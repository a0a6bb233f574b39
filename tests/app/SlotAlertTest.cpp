// The slot alert through the commands the page calls, with the real API client on loopback.

#include "tests/support/AppHarness.h"

#include <condition_variable>

using namespace bkf;
using Status = CommandReply::Status;

namespace {

constexpr char kAlertA[] = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr char kAlertB[] = "bbbbbbbb-0000-4000-8000-000000000002";

// The minutes go in without quotes of their own, so a caller can choose the JSON type: 60 gives a
// number, while "60" with its quotes gives a string. Nothing is escaped, so id and name must not
// hold quotes or backslashes.
std::string watch_args(std::string const& id, std::string const& name, std::string const& minutes = "60")
{
    return R"({"id":")" + id + R"(","name":")" + name + R"(","minutes":)" + minutes + "}";
}

// Shortens a list reply to entries such as aaaaaaaa:Alpha, joined by commas in list order. A reply
// that does not decode records a failure and yields an empty string, so the caller's comparison
// still runs.
std::string ids_of(std::string const& list_json)
{
    auto list = json::decode_json<WatchList>(list_json);
    EXPECT_TRUE(list.has_value()) << list_json;
    std::string out;
    for (auto const& w : list ? list->watches : std::vector<ServerWatch>{})
        out += (out.empty() ? "" : ",") + w.serverId.substr(0, 8) + ":" + w.serverName;
    return out;
}

}  // namespace

TEST(SlotAlert, TheWatchListIsKeptAcrossRuns)
{
    test::AppHarness app;
    EXPECT_EQ(app.ok("list_watches"), R"({"watches":[]})");
    // Ids go through the server-id rule: the list holds the normal form.
    EXPECT_EQ(ids_of(app.ok("watch_server", watch_args("AAAAAAAA-0000-4000-8000-000000000001", "Alpha"))), "aaaaaaaa:Alpha");
    EXPECT_EQ(ids_of(app.ok("watch_server", watch_args(kAlertB, "Bravo", "120"))), "aaaaaaaa:Alpha,bbbbbbbb:Bravo");
    EXPECT_EQ(ids_of(app.ok("cancel_watch", R"({"id":")" + std::string(kAlertA) + R"("})")), "bbbbbbbb:Bravo");
    // Cancelling what is not watched changes nothing.
    EXPECT_EQ(ids_of(app.ok("cancel_watch", R"({"id":"not an id"})")), "bbbbbbbb:Bravo");
    // The second run has to find the list as it stood after the cancel, so the removal must have
    // been kept as well as the additions.
    app.state->stop();
    app.start();
    EXPECT_EQ(ids_of(app.ok("list_watches")), "bbbbbbbb:Bravo");
}

TEST(SlotAlert, WhatCannotBeWatchedIsRefusedAndChangesNothing)
{
    test::AppHarness app;
    // This watch stays in the list for the whole test and counts towards the limit reached below.
    app.ok("watch_server", watch_args(kAlertA, "Alpha"));
    // These arguments fail to decode, so the reply is Rejected and its value is a bare JSON
    // string, compared in full.
    std::pair<std::string, std::string> const rejected[] = {
        {R"({"id":"x","name":"n"})",
         R"("invalid args `minutes` for command `watch_server`: command watch_server missing required key minutes")"},
        {R"({"id":"x","minutes":60})",
         R"("invalid args `name` for command `watch_server`: command watch_server missing required key name")"},
        {watch_args(kAlertB, "n", R"("60")"),
         R"("invalid args `minutes` for command `watch_server`: invalid type: string \"60\", expected u32")"},
        {watch_args(kAlertB, "n", "-5"),
         R"("invalid args `minutes` for command `watch_server`: invalid value: integer `-5`, expected u32")"},
    };
    for (auto const& [args, text] : rejected) {
        CommandReply const reply = app.invoke("watch_server", args);
        EXPECT_EQ(reply.status, Status::Rejected) << args;
        EXPECT_EQ(reply.value(), text);
    }
    // These decode but break a rule on their values, so the status is Error instead. 4 and 1441
    // lie one minute outside the allowed range of 5 to 1440.
    std::pair<std::string, std::string> const failed[] = {
        {watch_args("../etc", "n"), "invalid_server_id"},
        {watch_args(kAlertB, "n", "4"), R"({"kind":"invalid_watch","message":"A watch lasts from 5 minutes to 24 hours."})"},
        {watch_args(kAlertB, "n", "1441"), R"({"kind":"invalid_watch","message":"A watch lasts from 5 minutes to 24 hours."})"},
    };
    for (auto const& [args, envelope] : failed) {
        CommandReply const reply = app.invoke("watch_server", args);
        EXPECT_EQ(reply.status, Status::Error) << args;
        EXPECT_NE(reply.value().find(envelope), std::string::npos) << reply.value();
    }
    // Ids ending in 2 to 10 add nine watches to Alpha's one, which makes exactly ten. Had one of
    // the refused calls above stored kAlertB, the limit would be met before this loop ends.
    for (int i = 2; i <= 10; ++i) {
        char id[40];
        // The prefix has 24 characters and the padded number 12, so the 36-character id and its
        // terminator fit in 40 bytes.
        std::snprintf(id, sizeof id, "aaaaaaaa-0000-4000-8000-%012d", i);
        app.ok("watch_server", watch_args(id, "n"));
    }
    CommandReply const full = app.invoke("watch_server", watch_args(kAlertB, "n"));
    EXPECT_EQ(full.value(), R"({"kind":"watch_limit","message":"You can watch at most 10 servers at once."})");
    EXPECT_EQ(json::decode_json<WatchList>(app.ok("list_watches"))->watches.size(), 10u);
}

TEST(SlotAlert, AFreedSlotIsFoundThroughTheServiceAndAnnouncedOnce)
{
    test::AppHarness app;
    // Counts requests on the server's threads while the test thread reads it, hence the atomic.
    std::atomic<int> asked = 0;
    app.server.http().Get(R"(/v2/servers/([^/]+))", [&](auto const& req, auto& res) {
        ++asked;
        res.set_content(R"({"server":{"id":")" + std::string(req.matches[1])
                            + R"(","name":"Alpha","players":63,"maxPlayers":64,"queue":0,"online":true}})",
                        "application/json");
    });
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> freed;
    // The first run is stopped so that the next one can be given a fast pace and a callback of the
    // test's own.
    app.state->stop();
    app.start([&](StartupOptions& o) {
        // With a pause of one millisecond, a watch that stayed in the list would soon be asked
        // about again.
        o.watch_pace.period = std::chrono::milliseconds(1);
        o.watch_pace.spacing = std::chrono::milliseconds(1);
        o.slot_freed = [&](ServerWatch const& w, ServerDetail const& d) {
            std::lock_guard lock(mutex);
            freed.push_back(w.serverName + " " + std::to_string(d.players) + "/" + std::to_string(d.maxPlayers));
            changed.notify_all();
        };
    });
    app.ok("watch_server", watch_args(kAlertA, "Alpha"));
    app.state->watcher->start();
    std::unique_lock lock(mutex);
    // The predicate covers an announcement made before this wait begins, which would otherwise be
    // missed. The 30 seconds only bound a failing run; a working one goes on at the first
    // notification.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !freed.empty(); }));
    EXPECT_EQ(freed, std::vector<std::string>{"Alpha 63/64"});
    // The callback takes the same mutex, so it is released before further commands run.
    lock.unlock();
    // A watch ends with its announcement: the list is empty again, and a single request was
    // enough.
    EXPECT_EQ(app.ok("list_watches"), R"({"watches":[]})");
    EXPECT_EQ(asked.load(), 1);
}
