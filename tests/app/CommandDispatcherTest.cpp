/*
 * Sends commands by name with JSON arguments through the launcher's dispatcher and compares the
 * replies, mostly as exact text, so a change of wording or key order in a reply fails here. A
 * reply ends as Ok, as Rejected when the name or arguments do not fit the command, or as Error
 * when the command ran and failed. Most tests build their own harness, which holds the dispatcher,
 * the app state, a test server and a folder for the saved files. The later tests hold the lock of
 * a folder to make saves fail, then look at memory, disk and calling thread. There the order
 * matters: options before the lock, and the lock released before a save is expected to succeed.
 */
#include "tests/support/AppHarness.h"
#include "tests/support/Eventually.h"

#include "app/lib/DebugFlag.h"
#include "app/lib/Headless.h"
#include "platform/FolderLock.h"

#include <future>
#include <thread>

#include <set>
#include <sstream>

using namespace bkf;
using Status = CommandReply::Status;

// Compares the table with a fixed list, so adding, removing or renaming a command needs the same
// edit here. Both sides are sets, so the order of declarations in the table is free.
TEST(CommandDispatcher, TableHasTheTwentyCommandsAndTheLaunchersOwn)
{
    std::set<std::string_view> names;
    // The table is a tuple whose entries may differ in type, so apply with a fold over insert
    // visits them where a plain loop could not.
    std::apply([&](auto const&... declaration) { (names.insert(declaration.name), ...); }, kCommandTable);
    std::set<std::string_view> const expected = {
        "list_servers",    "get_server",      "get_servers",      "get_server_history",   "get_status",
        "get_fleet_now",   "list_ping_sites", "ping_regions",     "ping_server",          "get_mod_readiness",
        "join_server",     "launch_game",     "open_server_page", "open_discord_invite",  "get_local_state",
        "toggle_favorite", "update_settings", "clear_history",    "get_install_identity", "is_debug_mode",
        "get_start_state", "remember_view",   "watch_server",     "cancel_watch",         "list_watches",
        "get_language",    "set_language"};
    EXPECT_EQ(names, expected);
}

TEST(CommandDispatcher, RejectionsArePlainStrings)
{
    test::AppHarness app;
    struct Case {
        std::string name;
        std::string args;
        // The whole reply as JSON text, so the outer quotes belong to the expected value and
        // quotes inside it stay escaped, as in \"ten\".
        std::string rejection;
    };
    // The cases go from the outside in: an unknown name (the lookup is case-sensitive, so
    // Get_server fails), a missing key, a wrong type, then faults inside a nested object. A nested
    // fault is reported under the top-level argument, so a bad perPage is named as `settings`.
    Case const cases[] = {
        {"Get_server", "{}", R"("Command Get_server not found")"},
        {"get_server", "{}", R"("invalid args `id` for command `get_server`: command get_server missing required key id")"},
        {"get_server", R"({"id":5})",
         R"("invalid args `id` for command `get_server`: invalid type: integer `5`, expected a string")"},
        {"get_server_history", R"({"id":"bm_1","range":"week"})",
         R"("invalid args `range` for command `get_server_history`: unknown variant `week`, expected one of `sixHours`, `oneDay`, `threeDays`, `oneWeek`, `oneMonth`, `threeMonths`, `oneYear`, `all`")"},
        {"update_settings", R"({"settings":{"perPage":"ten"}})",
         R"("invalid args `settings` for command `update_settings`: invalid type: string \"ten\", expected u32")"},
        {"update_settings", R"({"settings":{"perPage":10,"perPage":20}})",
         R"("invalid args `settings` for command `update_settings`: duplicate field `perPage`")"},
        {"list_servers", R"({"query":{"sort":"Players"}})",
         R"("invalid args `query` for command `list_servers`: unknown variant `Players`, expected one of `players`, `name`, `newest`, `lastSeen`")"},
        // A number beyond 64 bits is the member's own error, under its key.
        {"update_settings", R"({"settings":{"perPage":100000000000000000000}})",
         R"("invalid args `settings` for command `update_settings`: invalid value: integer `100000000000000000000`, expected u32")"},
        // Text that does not parse names the key when the command has only one.
        {"get_server", R"({"id":)",
         R"("invalid args `id` for command `get_server`: invalid JSON: The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc.")"},
        // A name that is not UTF-8 comes back with replacement characters, as valid JSON text.
        {"get_\xff\xc3", "{}", "\"Command get_\xef\xbf\xbd\xef\xbf\xbd not found\""},
    };
    for (auto const& c : cases) {
        CommandReply const reply = app.invoke(c.name, c.args);
        EXPECT_EQ(reply.status, Status::Rejected) << c.name;
        EXPECT_EQ(reply.value(), c.rejection);
    }
    // Keys a command does not declare are ignored.
    EXPECT_EQ(app.invoke("is_debug_mode", R"({"extra":[1,2]})").status, Status::Ok);
}

// The page's message is parsed once: its arguments are decoded before dispatch returns, so a
// later parse on the same thread (the next message) cannot reach a command still in flight.
TEST(CommandDispatcher, ArgumentsAreDecodedFromTheMessagesOneParse)
{
    test::AppHarness app;
    // Declared outside the block because the callback refers to it and may run after the block has
    // ended. The get() below waits for the answer, which keeps the promise alive until then.
    std::promise<CommandReply> answered;
    {
        // The parsed message lives only inside this block. When the second parse runs, both the
        // document and its text are gone, so arguments that still pointed into them would show up
        // as wrong values in the reply.
        auto const message = json::parse(R"({"args":{"id":"bm_1","name":"Held \"quoted\"","minutes":30}})");
        ASSERT_TRUE(message.has_value());
        app.commands->dispatch("watch_server", (*message)["args"].value(),
                               [&](CommandReply reply) { answered.set_value(std::move(reply)); });
    }
    ASSERT_TRUE(json::parse(R"({"args":{"id":"bm_2","name":"other","minutes":5}})").has_value());
    auto const reply = answered.get_future().get();
    ASSERT_EQ(reply.status, Status::Ok) << reply.message;
    EXPECT_TRUE(reply.message.starts_with(R"({"status":"ok","value":)"));
    // The name has escaped quotes to cover the full round trip: unescaped when decoded, escaped
    // again when the reply is written.
    EXPECT_NE(reply.value().find(R"("serverId":"bm_1","serverName":"Held \"quoted\"")"), std::string::npos) << reply.value();
    EXPECT_TRUE(json::parse(reply.message).has_value());
}

TEST(CommandDispatcher, ServerIdRejectionsAndStateCommands)
{
    test::AppHarness app;
    CommandReply const bad = app.invoke("get_server", R"({"id":"nope"})");
    EXPECT_EQ(bad.status, Status::Error);
    EXPECT_EQ(
        bad.value(),
        R"X({"kind":"invalid_server_id","message":"not a valid Arma Reforger server id (expected a UUID, got \"nope\")"})X");
    EXPECT_EQ(app.invoke("toggle_favorite", R"({"id":"nope"})").value(),
              R"({"kind":"invalid_server_id","message":"Not a valid server id."})");
    // Neither bad id led to a request: ids are checked before anything is sent to the server.
    EXPECT_EQ(app.server.requests().size(), 0u);

    // Out-of-range settings are pulled to the nearest limit instead of being refused, and the
    // reply carries the values in force: perPage 1000 becomes 500 and refreshIntervalSecs 0
    // becomes 15.
    EXPECT_EQ(app.ok("update_settings",
                     R"({"settings":{"perPage":1000,"autoRefresh":false,"refreshIntervalSecs":0,"discordPresence":true}})"),
              R"({"perPage":500,"autoRefresh":false,"refreshIntervalSecs":15,"discordPresence":true})");
    EXPECT_EQ(app.ok("clear_history"), "null");
    EXPECT_EQ(app.ok("get_install_identity"), R"({"id":"","machineDerived":false})");
}

TEST(CommandDispatcher, StorageFailureIsTheStorageEnvelope)
{
    test::AppHarness app;
    // A plain file stands where the config folder should be, so no state file can be created
    // beneath it and the save has to fail.
    test::write_file(app.dir / "blocked", "not a folder");
    app.start([&](StartupOptions& o) { o.config_dir = app.dir / "blocked"; });
    // Capture starts after the app does, so the log holds what the command prints. The path
    // appears only in this log, while the page gets the general message.
    testing::internal::CaptureStderr();
    CommandReply const reply = app.invoke("toggle_favorite", R"({"id":"bm_1"})");
    std::string const log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.value(), R"({"kind":"storage","message":"Could not save launcher settings."})");
    EXPECT_EQ(log,
              "[brackenfield-launcher] storage: could not write launcher state to "
                  + (app.dir / "blocked" / "launcher-state.json").string() + "\n");
}

TEST(CommandDispatcher, RateLimitEnvelopeCarriesTheDelayOnlyWhenKnown)
{
    EXPECT_EQ(CommandError::from(ApiError::rate_limited(30)).to_json(),
              R"({"kind":"rate_limited","message":"rate limited by the Brackenfield API","retryAfterSecs":30})");
    // With no known delay the key is left out altogether, not sent as null or 0, so a reader must
    // test for its presence.
    EXPECT_EQ(CommandError::from(ApiError::rate_limited(std::nullopt)).to_json(),
              R"({"kind":"rate_limited","message":"rate limited by the Brackenfield API"})");
    EXPECT_EQ(CommandError::from(ApiError::api("", "API returned HTTP 502", "", 502)).message, "API returned HTTP 502 ()");
}

TEST(DebugFlag, OnlyExactLowerCaseWords)
{
    struct Case {
        // Optional, so that an unset variable and one set to empty text are separate cases; both
        // mean off.
        std::optional<std::string_view> value;
        bool on;
    };
    // Surrounding spaces are ignored but letter case is not: " true " turns the flag on and "TRUE"
    // does not.
    Case const cases[] = {{" true ", true}, {"1", true}, {"yes", true},         {"TRUE", false}, {"on", false},
                          {"2", false},     {"", false}, {std::nullopt, false}, {"\xff", false}};
    for (auto const& c : cases)
        EXPECT_EQ(debug_flag_from(c.value), c.on) << (c.value ? *c.value : "unset");
}

TEST(Headless, InvokeLinesAnswersInOrder)
{
    test::AppHarness app;
    // One session with good, unparsable, argument-less, unknown and failing lines. Each gets
    // exactly one output line, so a caller can pair answers with commands by position.
    std::istringstream in("{\"command\":\"toggle_favorite\",\"args\":{\"id\":\"bm_7\"}}\n"
                          "garbage\n"
                          "{\"command\":\"get_local_state\"}\n"
                          "{\"command\":\"nope\"}\n"
                          "{\"command\":\"toggle_favorite\",\"args\":{\"id\":\"x\"}}\n");
    std::ostringstream out;
    // The result is 0 although some lines are rejected: a bad line is reported in its own answer
    // and does not end the run.
    EXPECT_EQ(run_invoke_lines(*app.commands, in, out), 0);
    std::istringstream lines(out.str());
    std::vector<std::string> answers;
    for (std::string line; std::getline(lines, line);)
        answers.push_back(line);
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0], R"({"ok":true})");
    EXPECT_TRUE(answers[1].starts_with(R"({"rejected":)"));
    // The third command sees the favorite added by the first, so the lines act on one shared
    // state, in order.
    EXPECT_NE(answers[2].find(R"("favorites":["bm_7"])"), std::string::npos);
    EXPECT_EQ(answers[3], R"({"rejected":"Command nope not found"})");
    EXPECT_EQ(answers[4], R"({"error":{"kind":"invalid_server_id","message":"Not a valid server id."}})");

    // A line far over the bound, without a line feed for megabytes, is refused without being
    // held; the line after it is answered as usual.
    std::istringstream flood(std::string(3u << 20, 'x') + "\n{\"command\":\"is_debug_mode\"}");
    std::ostringstream flooded;
    EXPECT_EQ(run_invoke_lines(*app.commands, flood, flooded), 0);
    // 3u << 20 is 3,145,728 characters, three times the bound, yet there is one refusal: the rest
    // is skipped up to the line feed, not cut into more lines. The last line has no line feed and
    // is still answered.
    EXPECT_EQ(flooded.str(), "{\"rejected\":\"a line is longer than 1 MiB\"}\n{\"ok\":false}\n");

    std::ostringstream single;
    // The single-command form reports a rejection through its exit code, 2, and prints the bare
    // JSON string without the "rejected" wrapper used for lines.
    EXPECT_EQ(run_invoke(*app.commands, "nope", "{}", single), 2);
    EXPECT_EQ(single.str(), "\"Command nope not found\"\n");
}

// The state commands are called on the window's thread: they queue their change there, in the
// order they were called, and save elsewhere, so a save that waits on another process's lock
// never holds the caller; the window meanwhile answers what it can at once.
TEST(CommandDispatcher, StateCommandsNeverWaitOnTheCallingThread)
{
    test::AppHarness app;
    // Bounds how long a save waits for the lock, so the failure below comes after about 50 ms.
    app.start([](StartupOptions& options) { options.state_lock_wait = std::chrono::milliseconds(50); });
    std::filesystem::create_directories(app.dir / "config");
    // A wait of zero means the test takes the lock at once or fails. While it is held, the
    // launcher cannot save into this folder.
    auto held = platform::FolderLock::acquire(app.dir / "config", std::chrono::milliseconds(0));
    ASSERT_TRUE(held.has_value());
    auto const caller = std::this_thread::get_id();
    std::promise<std::pair<CommandReply, std::thread::id>> answered;
    app.commands->dispatch_text("toggle_favorite", R"({"id":"bm_12"})", [&](CommandReply reply) {
        answered.set_value({std::move(reply), std::this_thread::get_id()});
    });
    // A plain bool is enough: it is read straight after the dispatch, so it can only be true if
    // the callback ran on this thread before the call returned.
    bool direct_answered_here = false;
    app.commands->dispatch_text("is_debug_mode", "{}",
                                [&](CommandReply) { direct_answered_here = std::this_thread::get_id() == caller; });
    EXPECT_TRUE(direct_answered_here);
    auto [reply, where] = answered.get_future().get();
    EXPECT_NE(where, caller);
    EXPECT_EQ(reply.status, Status::Error);
    EXPECT_EQ(reply.value(), R"({"kind":"storage","message":"Could not save launcher settings."})");
    // Assigning an error destroys the lock held in the expected, which releases it. Without this
    // the next save would time out as well.
    held = std::unexpected(platform::SystemError{"released", 0});
    // The favourite stayed in memory and goes out with the next save.
    EXPECT_EQ(app.ok("toggle_favorite", R"({"id":"bm_13"})"), "true");
    // Looks for bm_12, not bm_13: a save writes the whole state, so the second command's save also
    // carries the change whose own save failed.
    EXPECT_NE(test::read_file(app.dir / "config" / "launcher-state.json").find("bm_12"), std::string::npos);
}

// A failed save means one thing everywhere: the command says so, the change is kept (a
// cancelled watch stays ended, a star stays), and the launcher writes it by itself as soon as
// it can, on its timer, without another change of the player's.
TEST(CommandDispatcher, AFailedSaveIsReportedKeptAndWrittenLater)
{
    test::AppHarness app;
    app.start([](StartupOptions& options) {
        options.state_lock_wait = std::chrono::milliseconds(50);
        // Short, so the timer's retry comes soon after the locks are released and the wait at the
        // end stays brief.
        options.save_retry_period = std::chrono::milliseconds(20);
    });
    constexpr char kWatched[] = "aaaaaaaa-0000-4000-8000-000000000001";
    // Runs before the locks are taken, so the watch is in place for the cancel below to end.
    app.ok("watch_server", std::string(R"({"id":")") + kWatched + R"(","name":"Alpha","minutes":60})");
    std::filesystem::create_directories(app.dir / "config");
    {
        auto config_held = platform::FolderLock::acquire(app.dir / "config", std::chrono::milliseconds(0));
        // Favorites are saved under config and watches under state, each behind its own folder
        // lock, so both must be held to make both commands fail.
        auto state_held = platform::FolderLock::acquire(app.dir / "state", std::chrono::milliseconds(0));
        ASSERT_TRUE(config_held && state_held);
        EXPECT_EQ(app.invoke("toggle_favorite", R"({"id":"bm_12"})").value(),
                  R"({"kind":"storage","message":"Could not save launcher settings."})");
        EXPECT_EQ(app.invoke("cancel_watch", std::string(R"({"id":")") + kWatched + R"("})").value(),
                  R"({"kind":"storage","message":"Could not save launcher settings."})");
        // The cancel reported an error, yet the watch is already gone from memory. The error
        // speaks of the save, not of the change.
        EXPECT_EQ(app.ok("list_watches"), R"({"watches":[]})");
        EXPECT_NE(app.ok("get_local_state").find("bm_12"), std::string::npos);
    }
    // Both locks went with the block above. No further command is sent, so only the launcher's own
    // retry can bring the two files up to date, and polling allows for its timing.
    EXPECT_TRUE(test::eventually([&] {
        return test::read_file(app.dir / "config" / "launcher-state.json").find("bm_12") != std::string::npos
            && test::read_file(app.dir / "state" / "watches.json").find(kWatched) == std::string::npos;
    }));
}

// What is still unsaved when the launcher closes gets one last try.
TEST(CommandDispatcher, WhatIsUnsavedAtExitIsWrittenThen)
{
    test::AppHarness app;
    app.start([](StartupOptions& options) {
        options.state_lock_wait = std::chrono::milliseconds(50);
        // An hour keeps the retry timer out of this test, so a file that appears can only come
        // from the stop.
        options.save_retry_period = std::chrono::hours(1);
    });
    std::filesystem::create_directories(app.dir / "config");
    {
        auto held = platform::FolderLock::acquire(app.dir / "config", std::chrono::milliseconds(0));
        ASSERT_TRUE(held);
        EXPECT_EQ(app.invoke("toggle_favorite", R"({"id":"bm_12"})").status, Status::Error);
        EXPECT_EQ(app.invoke("update_settings",
                             R"({"settings":{"perPage":40,"autoRefresh":true,"refreshIntervalSecs":60,"discordPresence":true}})")
                      .status,
                  Status::Error);
    }
    // The lock is already free here, and still nothing has been written: release alone does not
    // trigger a save.
    EXPECT_FALSE(std::filesystem::exists(app.dir / "config" / "launcher-state.json"));
    // Makes the last attempt. It must come after the block that holds the lock, and the file is
    // read only once it has returned.
    app.state->stop();
    auto const saved = json::decode_json<LocalState>(test::read_file(app.dir / "config" / "launcher-state.json"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->favorites, std::vector<std::string>{"bm_12"});
    // Two separate failed commands end up in one file. 40 is below the 500 limit, so it is stored
    // unchanged.
    EXPECT_EQ(saved->settings.perPage, 40u);
}
