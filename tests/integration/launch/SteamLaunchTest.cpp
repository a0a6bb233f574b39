#include "integration/launch/SteamLaunch.h"

#include "app/commands/IntegrationCommands.h"
#include "tests/support/AppHarness.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

using namespace bkf;
using Status = CommandReply::Status;

TEST(SteamLaunch, PayloadAndUnpaddedBase64)
{
    EXPECT_EQ(base64_unpadded(""), "");
    // One leftover byte yields two characters and two leftover bytes yield three; padded Base64
    // would add "==" and "=".
    EXPECT_EQ(base64_unpadded("f"), "Zg");
    EXPECT_EQ(base64_unpadded("fo"), "Zm8");
    EXPECT_EQ(base64_unpadded("foo"), "Zm9v");
    // These bits split into the values 62, 63 and 60, which pins the standard alphabet with '+'
    // and '/', not the URL-safe one.
    EXPECT_EQ(base64_unpadded("\xfb\xff"), "+/8");
    // 60 bytes are 20 whole groups, so 80 characters; a 61st byte adds two and a 62nd makes it
    // three.
    for (auto [n, length] : {std::pair{60, 80}, {61, 82}, {62, 83}})
        EXPECT_EQ(base64_unpadded(std::string(static_cast<std::size_t>(n), 'x')).size(), static_cast<std::size_t>(length));

    std::string const id = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    EXPECT_EQ(join_payload(id), R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","inviteToken":""})");
    // 26 characters of JSON around a 36-character id. As 62 leaves a remainder of 2 when divided
    // by 3, padding would show up in this very link.
    EXPECT_EQ(join_payload(id).size(), 62u);
    EXPECT_EQ(join_uri(id), "steam://run/1874880//" + base64_unpadded(join_payload(id)) + "/");
    EXPECT_EQ(join_uri(id).find('='), std::string::npos);
    EXPECT_EQ(launch_uri(), "steam://run/1874880");
}

TEST(SteamLaunch, JoinRecordsEveryAttempt)
{
    auto opener = std::make_shared<test::RecordingOpener>();
    test::AppHarness app;
    app.start([&](StartupOptions& o) { o.opener = opener; });

    std::string const upper = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    std::string const lower = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    // The id is lowercased for both link and history, while the name keeps its spaces. In the raw
    // string \t is a JSON escape, which parsing turns into the real tab expected below.
    EXPECT_EQ(app.ok("join_server", R"({"id":")" + upper + R"(","name":"  Big\tServer "})"),
              json::to_json_string(join_uri(lower)));
    EXPECT_EQ(opener->opened(), std::vector<std::string>{join_uri(lower)});
    auto history = app.state->store->view().history;
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].serverId, lower);
    EXPECT_EQ(history[0].serverName, "  Big\tServer ");
    EXPECT_TRUE(history[0].succeeded);

    opener->fail = true;
    testing::internal::CaptureStderr();
    CommandReply const failed = app.invoke("join_server", R"({"id":"bm_9","name":"x"})");
    std::string const log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed.value(),
              R"({"kind":"launch_failed","message":"Could not hand the join request to Steam. Is Steam installed?"})");
    // The opener's own reason goes to stderr only; the reply carries a fixed text for the user.
    EXPECT_EQ(log, "[brackenfield-launcher] launch_failed: no handler for this scheme\n");
    history = app.state->store->view().history;
    ASSERT_EQ(history.size(), 2u);
    // The newest entry comes first, and a failed hand-over is recorded too.
    EXPECT_FALSE(history[0].succeeded);

    EXPECT_EQ(app.invoke("launch_game").value(),
              R"({"kind":"launch_failed","message":"Could not start Arma Reforger through Steam."})");
    opener->fail = false;
    // Starting the game without a server must leave the store untouched, so the file is compared
    // byte for byte.
    std::string const before = test::read_file(app.state->store->path());
    EXPECT_EQ(app.ok("launch_game"), "null");
    EXPECT_EQ(opener->opened().back(), "steam://run/1874880");
    EXPECT_EQ(test::read_file(app.state->store->path()), before);

    std::size_t const opened = opener->opened().size();
    EXPECT_EQ(app.invoke("join_server", R"({"id":"nope","name":"x"})").status, Status::Error);
    EXPECT_EQ(opener->opened().size(), opened);
    // Still two: neither the refused id nor the launch_game calls added an entry.
    EXPECT_EQ(app.state->store->view().history.size(), 2u);
}

TEST(SteamLaunch, HistoryKeepsTwoHundred)
{
    auto opener = std::make_shared<test::RecordingOpener>();
    test::AppHarness app;
    app.start([&](StartupOptions& o) { o.opener = opener; });
    // Ids run from bm_0 to bm_200, one more than is kept, so an entry has to go; the front check
    // shows that it is not the newest.
    for (int i = 0; i < 201; ++i)
        app.ok("join_server", R"({"id":"bm_)" + std::to_string(i) + R"(","name":"n"})");
    auto const history = app.state->store->view().history;
    EXPECT_EQ(history.size(), 200u);
    EXPECT_EQ(history.front().serverId, "bm_200");
}

TEST(Openers, PagesAndInvites)
{
    auto opener = std::make_shared<test::RecordingOpener>();
    test::AppHarness app;
    app.start([&](StartupOptions& o) { o.opener = opener; });
    app.ok("open_server_page", R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})");
    app.ok("open_server_page", R"({"id":"bm_12345"})");
    EXPECT_EQ(opener->opened(),
              (std::vector<std::string>{"https://brackenfield.gg/servers/3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                                        "https://brackenfield.gg/servers/bm_12345"}));
    // Upper-case hex digits are folded, but the bm_ prefix is case-sensitive.
    EXPECT_EQ(app.invoke("open_server_page", R"({"id":"BM_1"})").value().find("invalid_server_id") != std::string::npos, true);

    struct Case {
        std::string code;
        bool valid;
    };
    // Lengths 1 and 65 fail where 2 and 64 pass, and characters that could alter the link's path
    // are refused.
    Case const cases[] = {
        {"a", false},   {std::string(65, 'a'), false}, {"ab", true}, {std::string(64, 'Z'), true}, {"a/b", false}, {"a.b", false},
        {"a b", false}, {"Brackenfield-EU_2", true}};
    for (auto const& c : cases)
        EXPECT_EQ(is_valid_invite_code(c.code), c.valid) << c.code;
    // Unlike a server id, an invite code keeps its letter case.
    app.ok("open_discord_invite", R"({"code":"AbC-d_9"})");
    EXPECT_EQ(opener->opened().back(), "https://discord.gg/AbC-d_9");
    EXPECT_EQ(app.invoke("open_discord_invite", R"({"code":"x"})").value(),
              R"({"kind":"invalid_invite","message":"Not a valid Discord invite."})");

    opener->fail = true;
    // One capture spans both failing commands, hence the two log lines expected at the end.
    testing::internal::CaptureStderr();
    EXPECT_EQ(app.invoke("open_discord_invite", R"({"code":"abc"})").value(),
              R"({"kind":"open_failed","message":"Could not open Discord."})");
    EXPECT_EQ(app.invoke("open_server_page", R"({"id":"bm_1"})").value(),
              R"({"kind":"open_failed","message":"Could not open the Brackenfield page."})");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[brackenfield-launcher] open_failed: no handler for this scheme\n[brackenfield-launcher] open_failed: no handler "
              "for this scheme\n");
}

TEST(Openers, PresenceOffClearsOnJoin)
{
    auto opener = std::make_shared<test::RecordingOpener>();
    test::AppHarness app;
    app.start([&](StartupOptions& o) { o.opener = opener; });
    app.ok("update_settings", R"({"settings":{"discordPresence":false}})");
    // With presence switched off, the join must still answer with its Steam link.
    EXPECT_NE(app.ok("join_server", R"({"id":"bm_1","name":"x"})").find("steam://run/1874880//"), std::string::npos);
}
