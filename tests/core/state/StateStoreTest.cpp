#include "core/state/StateStore.h"
#include "core/ServerId.h"
#include "core/text/Utf8.h"
#include "platform/FolderLock.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace bkf;
using bkf::test::read_file;
using bkf::test::TempDir;
using bkf::test::write_file;

namespace {

constexpr char const* kStoreA = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char const* kStoreB = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

std::string id_n(int n)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
    return buf;
}

// Saves without end until it is killed.
BKF_CHILD_PART(save_state_until_killed)
{
    auto const folder = test::path_from_utf8(arguments.at(0));
    auto store = StateStore::load(folder);
    for (int i = 0;; ++i) {
        store->record_launch(id_n(i % 1000), std::string(static_cast<std::size_t>(i % 300), 'x'), true);
        (void)store->toggle_favorite(id_n(i % 1000));
        if (i == 0)
            test::write_file(folder.parent_path() / "saving", "yes");
    }
}

// Adds its own favourites one save at a time; fails when a save failed or went the wrong way.
BKF_CHILD_PART(add_own_favourites)
{
    auto const folder = test::path_from_utf8(arguments.at(0));
    int const p = std::stoi(arguments.at(1));
    int const saves = std::stoi(arguments.at(2));
    // Each process loaded the file before the others wrote: its view goes stale at once.
    auto store = StateStore::load(folder);
    int failures = 0;
    for (int i = 0; i < saves; ++i) {
        auto added = store->toggle_favorite(id_n(p * 1000 + i));
        if (!added || !*added || !**added)
            ++failures;
        store->record_launch(id_n(p), "n", true);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

TEST(StateStore, MissingFileGivesDefaultsAndWritesNothing)
{
    TempDir dir;
    auto store = StateStore::load(dir.path());
    EXPECT_EQ(json::encode_json(store->view()),
              R"({"settings":{"perPage":100,"autoRefresh":true,"refreshIntervalSecs":60,"discordPresence":true},)"
              R"("favorites":[],"recents":[],"history":[]})");
    EXPECT_TRUE(is_valid_server_id(store->install_id()));
    EXPECT_FALSE(std::filesystem::exists(dir / "launcher-state.json"));
}

TEST(StateStore, DamagedFilesAreMovedAsideUnreadableOnesLeftAlone)
{
    struct Case {
        std::string content;
        bool moved_aside;
    };
    std::string const favourite = std::string(R"({"favorites":[")") + kStoreA + R"("],)";
    Case const cases[] = {
        {"", true},
        {"   \n", true},
        {"\xEF\xBB\xBF{}", true},
        {"{} trailing", true},
        {favourite + R"("recents":[{"id":")" + kStoreB + R"(","lastSeenAt":1}]})", true},  // recent without name
        {favourite + R"("history":[{"serverId":")" + kStoreB + R"(","serverName":"x","launchedAt":1}]})", true},
        {R"({"settings":{"perPage":10,"perPage":20}})", true},
        {R"({"version":4294967296})", true},
        {R"({"favorites":"x"})", true},
        {"{\"favorites\":[\"\xff\"]}", false},  // not UTF-8: defaults, file left as it is
    };
    for (auto const& c : cases) {
        TempDir dir;
        write_file(dir / "launcher-state.json", c.content);
        auto store = StateStore::load(dir.path());
        EXPECT_TRUE(store->view().favorites.empty()) << c.content;
        EXPECT_EQ(std::filesystem::exists(dir / "launcher-state.corrupt"), c.moved_aside) << c.content;
        EXPECT_EQ(std::filesystem::exists(dir / "launcher-state.json"), !c.moved_aside) << c.content;
        if (c.moved_aside) {
            EXPECT_EQ(read_file(dir / "launcher-state.corrupt"), c.content);
        }
    }
}

TEST(StateStore, LoadNormalisesWithoutWriting)
{
    TempDir dir;
    std::string const upper = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    write_file(dir / "launcher-state.json",
               std::string(R"({"version":7,"installId":")") + upper
                   + R"(","settings":{"perPage":3,"refreshIntervalSecs":5,"x":1},)" + R"("favorites":[")" + upper + R"(","bad",")"
                   + kStoreA + R"("],"unknown":true})");
    auto store = StateStore::load(dir.path());
    auto const state = store->snapshot();
    EXPECT_EQ(state.version, 1u);
    EXPECT_EQ(state.installId, upper);
    EXPECT_EQ(state.settings.perPage, 10u);
    EXPECT_EQ(state.settings.refreshIntervalSecs, 15u);
    EXPECT_EQ(state.favorites, std::vector<std::string>{upper});
    EXPECT_FALSE(std::filesystem::exists(dir / "launcher-state.corrupt"));

    // A number no 64-bit integer holds, under a key the state does not read, damages nothing.
    TempDir telemetry;
    write_file(telemetry / "launcher-state.json",
               std::string(R"({"favorites":[")") + kStoreA + R"("],"telemetry":100000000000000000000})");
    EXPECT_EQ(StateStore::load(telemetry.path())->view().favorites, std::vector<std::string>{kStoreA});
    EXPECT_FALSE(std::filesystem::exists(telemetry / "launcher-state.corrupt"));

    TempDir big;
    write_file(big / "launcher-state.json", R"({"installId":"not-a-uuid","settings":{"perPage":900}})");
    auto store2 = StateStore::load(big.path());
    EXPECT_EQ(store2->snapshot().settings.perPage, 500u);
    EXPECT_NE(store2->install_id(), "not-a-uuid");
}

TEST(StateStore, FileFormatIsExact)
{
    TempDir dir;
    std::uint64_t now = 1700000000;
    auto store = StateStore::load(dir.path(), [&] { return now; });
    ASSERT_TRUE(store->toggle_favorite(kStoreA).has_value());
    store->record_recent_server(kStoreB, "Büro \"1\"");
    store->record_launch(kStoreB, "Büro \"1\"", false);
    std::string const expected = std::string("{\n  \"version\": 1,\n  \"installId\": \"") + store->install_id()
        + "\",\n  \"settings\": {\n    \"perPage\": 100,\n    \"autoRefresh\": true,\n    \"refreshIntervalSecs\": 60,\n"
          "    \"discordPresence\": true\n  },\n  \"favorites\": [\n    \""
        + kStoreA
        + "\"\n  ],\n  \"recents\": [\n    {\n"
          "      \"id\": \""
        + kStoreB
        + "\",\n      \"name\": \"Büro \\\"1\\\"\",\n      \"lastSeenAt\": 1700000000\n    }\n  ],\n"
          "  \"history\": [\n    {\n      \"serverId\": \""
        + kStoreB
        + "\",\n      \"serverName\": \"Büro \\\"1\\\"\",\n"
          "      \"launchedAt\": 1700000000,\n      \"succeeded\": false\n    }\n  ]\n}";
    EXPECT_EQ(read_file(dir / "launcher-state.json"), expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "launcher-state.json.tmp"));
}

TEST(StateStore, FavouritesToggleCaseInsensitively)
{
    TempDir dir;
    auto store = StateStore::load(dir.path());
    EXPECT_EQ(store->toggle_favorite("3F2504E0-4F89-11D3-9A0C-0305E82C3301").value(), true);
    EXPECT_EQ(store->view().favorites, std::vector<std::string>{kStoreA});
    EXPECT_EQ(store->toggle_favorite(kStoreA).value(), false);
    EXPECT_TRUE(store->view().favorites.empty());
    // An invalid id changes nothing but is saved all the same.
    auto invalid = store->toggle_favorite("nope");
    ASSERT_TRUE(invalid.has_value());
    EXPECT_FALSE(invalid->has_value());
}

TEST(StateStore, SettingsAreBoundedOnStore)
{
    TempDir dir;
    auto store = StateStore::load(dir.path());
    auto [stored, error] = store->update_settings(Settings{1000, false, 0, true});
    EXPECT_FALSE(error);
    EXPECT_EQ(stored, (Settings{500, false, 15, true}));
    EXPECT_EQ(store->view().settings, stored);
    auto [defaults, error2] = store->update_settings(*json::decode_json<Settings>("{}"));
    EXPECT_EQ(defaults, Settings{});
}

TEST(StateStore, RecentsAndHistoryKeepTheNewest)
{
    TempDir dir;
    std::uint64_t now = 100;
    auto store = StateStore::load(dir.path(), [&] { return now; });
    for (int i = 0; i < 31; ++i, ++now)
        store->record_recent_server(id_n(i), "s" + std::to_string(i));
    auto recents = store->view().recents;
    ASSERT_EQ(recents.size(), 30u);
    EXPECT_EQ(recents.front().id, id_n(30));
    EXPECT_EQ(recents.back().id, id_n(1));
    store->record_recent_server(id_n(10), "again");
    recents = store->view().recents;
    EXPECT_EQ(recents.size(), 30u);
    EXPECT_EQ(recents.front().name, "again");
    EXPECT_EQ(recents.front().lastSeenAt, now);

    for (int i = 0; i < 201; ++i, ++now)
        store->record_launch(id_n(i), "  raw\tname ", i % 2 == 0);
    auto history = store->view().history;
    ASSERT_EQ(history.size(), 200u);
    EXPECT_EQ(history.front().serverId, id_n(200));
    EXPECT_EQ(history.front().serverName, "  raw\tname ");

    ASSERT_TRUE(store->toggle_favorite(kStoreA).has_value());
    std::string const install_id = store->install_id();
    ASSERT_TRUE(store->clear_history().has_value());
    auto const view = store->view();
    EXPECT_TRUE(view.recents.empty());
    EXPECT_TRUE(view.history.empty());
    EXPECT_EQ(view.favorites.size(), 1u);
    EXPECT_EQ(store->install_id(), install_id);
}

TEST(StateStore, NormaliseDropsDuplicatesAndSorts)
{
    LocalState state;
    state.favorites = {kStoreA, "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "bm_1", "BM_1"};
    state.recents = {
        {kStoreA, "first", 5}, {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "dup", 9}, {kStoreB, "b", 7}, {"x", "bad", 10}};
    state.history = {{kStoreA, "a", 1, true}, {kStoreA, "a", 3, true}, {"bad", "x", 9, true}};
    normalize_state(state);
    EXPECT_EQ(state.favorites, (std::vector<std::string>{kStoreA, "bm_1"}));
    ASSERT_EQ(state.recents.size(), 2u);
    EXPECT_EQ(state.recents[0].id, kStoreB);
    EXPECT_EQ(state.recents[1].name, "first");
    ASSERT_EQ(state.history.size(), 2u);
    EXPECT_EQ(state.history[0].launchedAt, 3u);
}

TEST(StateStore, SaveFailureIsReportedAndKeptInMemory)
{
    TempDir dir;
    // The folder is a file, so nothing can be created below it.
    write_file(dir / "blocked", "x");
    auto store = StateStore::load(dir / "blocked");
    auto saved = store->toggle_favorite(kStoreA);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text(), "could not write launcher state to " + (dir / "blocked" / "launcher-state.json").string());
    EXPECT_EQ(store->view().favorites.size(), 1u);
}

TEST(StateStore, RacingSavesLeaveTheNewestCompleteSnapshot)
{
    TempDir dir;
    auto store = StateStore::load(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                (void)store->toggle_favorite(id_n(t * 100 + i));
                store->record_recent_server(id_n(t * 100 + i), "n");
                store->record_launch(id_n(t), "n", true);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto const on_disk = json::decode_json<LocalState>(read_file(dir / "launcher-state.json"));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(*on_disk, store->snapshot());
    EXPECT_EQ(on_disk->favorites.size(), 320u);
}

// A process killed at any moment of a save loop leaves a state file that decodes whole.
TEST(StateStore, KilledWhileSavingLeavesAWholeFile)
{
    TempDir root;
    auto const dir = root / "config";
    std::filesystem::create_directories(dir);
    std::mt19937 random(12345);
    // A process starts in a millisecond here and in a quarter of a second under Wine.
#ifdef _WIN32
    constexpr int kRounds = 10;
#else
    constexpr int kRounds = 40;
#endif
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove(root / "saving");
        auto child = test::ChildProcess::start("save_state_until_killed", {test::utf8(dir)});
        ASSERT_TRUE(test::file_appears(root / "saving"));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        child.kill();
        if (std::filesystem::exists(dir / "launcher-state.json")) {
            auto const decoded = json::decode_json<LocalState>(read_file(dir / "launcher-state.json"));
            ASSERT_TRUE(decoded.has_value()) << "round " << round;
        }
        ASSERT_FALSE(std::filesystem::exists(dir / "launcher-state.corrupt"));
    }
}

// Several processes of one user save the same file: each reports its own favourites as saved,
// and none of those is lost, none of the processes fails because of another.
TEST(StateStore, ProcessesWritingOneFileLoseNoSavedChange)
{
    TempDir dir;
    constexpr int kProcesses = 4;
    constexpr int kSaves = 150;
    std::vector<test::ChildProcess> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(
            test::ChildProcess::start("add_own_favourites", {test::utf8(dir.path()), std::to_string(p), std::to_string(kSaves)}));
    for (auto& child : children)
        EXPECT_EQ(child.wait(), 0) << "a writer saw a storage error or a toggle go the wrong way";
    auto const on_disk = json::decode_json<LocalState>(read_file(dir / "launcher-state.json"));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(on_disk->favorites.size(), static_cast<std::size_t>(kProcesses * kSaves));
    EXPECT_EQ(on_disk->history.size(), 200u);
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("launcher-state.json.tmp")) << entry.path();
}

// A second store on the same file stands for another process: a change it saved is read back
// before this one saves, and this one's change goes on top of it.
TEST(StateStore, AChangeByAnotherProcessIsReadBeforeSaving)
{
    TempDir dir;
    auto mine = StateStore::load(dir.path());
    ASSERT_TRUE(mine->toggle_favorite(kStoreA).has_value());
    auto theirs = StateStore::load(dir.path());
    ASSERT_EQ(theirs->toggle_favorite(kStoreB).value(), std::optional<bool>(true));
    ASSERT_TRUE(theirs->update_settings(Settings{50, false, 30, true}).second == std::nullopt);
    // Toggling the other process's favourite here removes it: the toggle sees the file's content.
    EXPECT_EQ(mine->toggle_favorite("bm_9").value(), std::optional<bool>(true));
    EXPECT_EQ(mine->toggle_favorite(kStoreB).value(), std::optional<bool>(false));
    auto const on_disk = json::decode_json<LocalState>(read_file(dir / "launcher-state.json"));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(on_disk->favorites, (std::vector<std::string>{kStoreA, "bm_9"}));
    EXPECT_EQ(on_disk->settings.perPage, 50u);
    EXPECT_EQ(mine->view().settings.perPage, 50u);
}

// Pipes, devices and links as Linux has them.
#ifndef _WIN32
// What cannot be read as a small regular file is a read failure: defaults at once, nothing
// moved at start, and kept aside (never overwritten) when the first save replaces it.
TEST(StateStore, UnusableFilesAreNeverReadForeverNorDestroyed)
{
    struct Case {
        std::string name;
        std::function<void(std::filesystem::path const&)> make;
    };
    Case const cases[] = {
        {"pipe", [](auto const& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"endless device", [](auto const& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"folder", [](auto const& p) { std::filesystem::create_directory(p); }},
        {"not UTF-8", [](auto const& p) { write_file(p, std::string(R"({"favorites":[")") + kStoreA + "\"],\"x\":\"\xff\"}"); }},
        {"too large", [](auto const& p) { write_file(p, std::string(kMaxStateFileBytes + 1, ' ')); }},
    };
    for (auto const& c : cases) {
        TempDir dir;
        auto const path = dir / "launcher-state.json";
        c.make(path);
        auto const type = std::filesystem::symlink_status(path).type();
        auto store = StateStore::load(dir.path());
        EXPECT_TRUE(store->view().favorites.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "launcher-state.corrupt"))) << c.name;
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type) << c.name;

        ASSERT_TRUE(store->toggle_favorite(kStoreB).has_value()) << c.name;
        EXPECT_EQ(std::filesystem::symlink_status(dir / "launcher-state.corrupt").type(), type) << c.name;
        auto const saved = json::decode_json<LocalState>(read_file(path));
        ASSERT_TRUE(saved.has_value()) << c.name;
        EXPECT_EQ(saved->favorites, std::vector<std::string>{kStoreB}) << c.name;
    }

    // Where the unusable file cannot be moved aside, the save fails rather than replace it.
    TempDir locked;
    write_file(locked / "launcher-state.json", "\xff\xfe");
    write_file(locked / "launcher-state.corrupt" / "occupied", "a folder in the way");
    auto store = StateStore::load(locked.path());
    auto saved = store->toggle_favorite(kStoreA);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(read_file(locked / "launcher-state.json"), "\xff\xfe");
}

// The temporary file is the save's own: one already at the old fixed name, or a link planted
// there, is never written through.
TEST(StateStore, SavesNeverWriteThroughALink)
{
    TempDir dir;
    write_file(dir / "victim", "keep me");
    std::filesystem::create_symlink(dir / "victim", dir / "launcher-state.json.tmp");
    auto store = StateStore::load(dir.path());
    ASSERT_TRUE(store->toggle_favorite(kStoreA).has_value());
    EXPECT_EQ(read_file(dir / "victim"), "keep me");
    EXPECT_TRUE(json::decode_json<LocalState>(read_file(dir / "launcher-state.json")).has_value());
}

#endif

TEST(StateStore, StoredNamesAreBounded)
{
    TempDir dir;
    auto store = StateStore::load(dir.path());
    std::string huge;
    while (huge.size() < 4 << 20)
        huge += "\xC3\xA9";  // é, two bytes: the cut must not split one
    store->record_recent_server(kStoreA, huge);
    store->record_launch(kStoreA, "x" + huge, true);
    auto const view = store->view();
    EXPECT_EQ(view.recents.at(0).name.size(), kMaxStoredNameBytes);
    EXPECT_EQ(view.history.at(0).serverName.size(), kMaxStoredNameBytes - 1);
    EXPECT_TRUE(text::is_valid_utf8(view.history.at(0).serverName));
    EXPECT_LT(std::filesystem::file_size(dir / "launcher-state.json"), 4096u);
}

// Another process holds the folder's lock for longer than a save may wait (a stopped launcher,
// another session on a shared home): the save fails after the bound with the storage error,
// and the change stays in memory until a save carries it.
TEST(StateStore, ASaveWaitsBoundedlyForAnotherWriterAndKeepsItsChange)
{
    TempDir dir;
    auto store = StateStore::load(dir.path(), now_unix_secs, std::chrono::milliseconds(20));
    {
        auto held = platform::FolderLock::acquire(dir.path(), std::chrono::milliseconds(0));
        ASSERT_TRUE(held.has_value());
        auto const saved = store->toggle_favorite(kStoreA);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().text(), "could not write launcher state to " + (dir / "launcher-state.json").string());
        EXPECT_EQ(store->view().favorites, std::vector<std::string>{kStoreA});
        EXPECT_FALSE(std::filesystem::exists(dir / "launcher-state.json"));
    }
    ASSERT_TRUE(store->toggle_favorite(kStoreB).has_value());
    auto const on_disk = json::decode_json<LocalState>(read_file(dir / "launcher-state.json"));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(on_disk->favorites, (std::vector<std::string>{kStoreA, kStoreB}));
}

// Changes of this process whose save failed (a favourite reported as a storage error, a recent
// server recorded silently, a cleared history) survive another process's save in between: they
// go on top of what it wrote with the next save, once each.
TEST(StateStore, ChangesNotYetOnDiskAreNotLostToAnotherWriter)
{
    TempDir dir;
    std::uint64_t now = 1000;
    auto mine = StateStore::load(
        dir.path(), [&] { return now; }, std::chrono::milliseconds(20));
    mine->record_recent_server("bm_1", "old view");
    mine->record_launch("bm_1", "old join", true);
    ASSERT_TRUE(mine->toggle_favorite("bm_5").has_value());
    now = 2000;
    {
        auto held = platform::FolderLock::acquire(dir.path(), std::chrono::milliseconds(0));
        ASSERT_TRUE(held.has_value());
        EXPECT_FALSE(mine->clear_history().has_value());
        EXPECT_FALSE(mine->toggle_favorite("bm_2").has_value());
        EXPECT_FALSE(mine->toggle_favorite("bm_5").has_value());
        mine->record_recent_server("bm_3", "seen here");
    }
    now = 3000;
    auto theirs = StateStore::load(dir.path());
    ASSERT_EQ(theirs->toggle_favorite("bm_4").value(), std::optional<bool>(true));
    // Their favourite bm_2 too: this process's own toggle of bm_2 was to add it, and stays so.
    ASSERT_EQ(theirs->toggle_favorite("bm_2").value(), std::optional<bool>(true));
    theirs->record_recent_server("bm_6", "seen there later");
    ASSERT_TRUE(mine->update_settings(Settings{40, true, 60, true}).second == std::nullopt);

    auto const on_disk = json::decode_json<LocalState>(read_file(dir / "launcher-state.json"));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(on_disk->favorites, (std::vector<std::string>{"bm_4", "bm_2"}));
    ASSERT_EQ(on_disk->recents.size(), 2u);
    EXPECT_EQ(on_disk->recents[0].id, "bm_6");
    EXPECT_EQ(on_disk->recents[1].id, "bm_3");
    EXPECT_TRUE(on_disk->history.empty());
    EXPECT_EQ(on_disk->settings.perPage, 40u);
    EXPECT_EQ(mine->snapshot(), *on_disk);
}

// The window notices another launcher's save: reading the file again gives what it holds, with
// this process's changes that have not reached the disk still on top; its own saves and an
// untouched file give nothing to tell.
TEST(StateStore, AReloadSeesAnotherWritersSaveWithOwnChangesOnTop)
{
    TempDir dir;
    auto mine = StateStore::load(dir.path(), now_unix_secs, std::chrono::milliseconds(20));
    ASSERT_TRUE(mine->toggle_favorite("bm_1").has_value());
    EXPECT_FALSE(mine->reload_if_changed().has_value());
    {
        auto held = platform::FolderLock::acquire(dir.path(), std::chrono::milliseconds(0));
        EXPECT_FALSE(mine->toggle_favorite("bm_2").has_value());
    }
    auto theirs = StateStore::load(dir.path());
    ASSERT_TRUE(theirs->toggle_favorite("bm_3").has_value());
    auto const seen = mine->reload_if_changed();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->favorites, (std::vector<std::string>{"bm_1", "bm_3", "bm_2"}));
    EXPECT_EQ(mine->view(), *seen);
    EXPECT_FALSE(mine->reload_if_changed().has_value());
}

// Another program writing the file in place (a truncation, a pause, the rest) is never taken
// for a damaged file by a reload: nothing is moved aside, what is in memory stays, and the
// finished file is read once it is whole.
TEST(StateStore, AReloadNeverMovesAFileThatIsBeingWritten)
{
    TempDir dir;
    auto const path = dir / "launcher-state.json";
    auto store = StateStore::load(dir.path());
    ASSERT_TRUE(store->toggle_favorite(kStoreA).has_value());
    std::string const whole = read_file(path);
    for (std::string const& partial : {std::string(), whole.substr(0, whole.size() / 2), std::string("\xff\xfe")}) {
        write_file(path, partial);
        EXPECT_FALSE(store->reload_if_changed().has_value());
        EXPECT_EQ(read_file(path), partial);
        EXPECT_FALSE(std::filesystem::exists(dir / "launcher-state.corrupt"));
        EXPECT_EQ(store->view().favorites, std::vector<std::string>{kStoreA});
    }
    LocalState theirs;
    theirs.favorites = {kStoreA, kStoreB};
    write_file(path, serialise_state(theirs));
    auto const reloaded = store->reload_if_changed();
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(reloaded->favorites, (std::vector<std::string>{kStoreA, kStoreB}));
}

// A change whose save failed is kept and shown; it reaches the file when a later save succeeds,
// whether that is the player's next change or the launcher trying again by itself.
TEST(StateStore, UnsavedChangesAreWrittenByTheNextSaveThatSucceeds)
{
    TempDir dir;
    auto store = StateStore::load(dir.path(), now_unix_secs, std::chrono::milliseconds(20));
    EXPECT_FALSE(store->has_unsaved());
    {
        auto held = platform::FolderLock::acquire(dir.path(), std::chrono::milliseconds(0));
        ASSERT_TRUE(held.has_value());
        EXPECT_FALSE(store->toggle_favorite(kStoreA).has_value());
        EXPECT_FALSE(store->update_settings(Settings{40, false, 60, true}).second == std::nullopt);
        EXPECT_TRUE(store->has_unsaved());
        EXPECT_FALSE(store->save_unsaved().has_value());
    }
    EXPECT_EQ(store->view().favorites, std::vector<std::string>{kStoreA});
    ASSERT_TRUE(store->save_unsaved().has_value());
    EXPECT_FALSE(store->has_unsaved());
    auto const on_disk = json::decode_json<LocalState>(read_file(dir / "launcher-state.json"));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(on_disk->favorites, std::vector<std::string>{kStoreA});
    EXPECT_EQ(on_disk->settings.perPage, 40u);
    // Nothing left: no write at all.
    auto const stamp = platform::stamp_of(dir / "launcher-state.json");
    ASSERT_TRUE(store->save_unsaved().has_value());
    EXPECT_EQ(platform::stamp_of(dir / "launcher-state.json"), stamp);
}

// Changes that queue up while a save waits for another process's lock share that one wait:
// a burst of clicks behind a held lock fails once, after the bound, not once per click.
TEST(StateStore, ChangesQueuedBehindAHeldLockWaitOnce)
{
    TempDir dir;
    constexpr auto kWait = std::chrono::milliseconds(1500);
    auto store = StateStore::load(dir.path(), now_unix_secs, kWait);
    auto held = platform::FolderLock::acquire(dir.path(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held.has_value());
    auto const started = std::chrono::steady_clock::now();
    std::thread first([&] { EXPECT_FALSE(store->toggle_favorite(id_n(0)).has_value()); });
    // Queued while the first save waits for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<std::thread> later;
    for (int i = 1; i <= 20; ++i)
        later.emplace_back([&, i] { EXPECT_FALSE(store->toggle_favorite(id_n(i)).has_value()); });
    first.join();
    for (auto& thread : later)
        thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kWait * 8 / 5);
    EXPECT_EQ(store->view().favorites.size(), 21u);
}

// Favourites stop at their cap with a clear refusal that changes nothing; a file that holds
// more (written by hand) keeps them all, and removing one always works.
TEST(StateStore, FavouritesStopAtTheirCap)
{
    TempDir dir;
    LocalState full;
    for (std::size_t i = 0; i < kMaxFavorites + 5; ++i)
        full.favorites.push_back(id_n(static_cast<int>(i)));
    ASSERT_TRUE(save_state(dir / "launcher-state.json", full).has_value());
    auto store = StateStore::load(dir.path());
    EXPECT_EQ(store->view().favorites.size(), kMaxFavorites + 5);
    auto refused = store->toggle_favorite(kStoreA);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().variant, StateError::Variant::FavoritesFull);
    EXPECT_EQ(store->view().favorites.size(), kMaxFavorites + 5);
    EXPECT_FALSE(store->has_unsaved());
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(store->toggle_favorite(id_n(i)).value(), std::optional<bool>(false));
    ASSERT_EQ(store->toggle_favorite(kStoreA).value(), std::optional<bool>(true));
    EXPECT_LT(std::filesystem::file_size(dir / "launcher-state.json"), kMaxStateFileBytes / 16);
}

// While saves fail, the changes kept in memory stay as many as the state can hold, however
// many the player makes: the same favourite's toggles, the settings and the clearing of the
// lists keep their latest, the recents and the history their newest up to the lists' caps.
// Applied on top of another process's file once the lock is free, they give what applying
// every change would have.
TEST(StateStore, ChangesKeptWhileSavesFailStayBoundedAndMeanTheSame)
{
    TempDir dir;
    std::uint64_t now = 1000;
    auto mine = StateStore::load(
        dir.path(), [&] { return now; }, std::chrono::milliseconds(0));
    std::size_t made = 0;
    {
        auto held = platform::FolderLock::acquire(dir.path(), std::chrono::milliseconds(0));
        ASSERT_TRUE(held.has_value());
        for (int i = 0; i < 7; ++i, ++made)
            EXPECT_FALSE(mine->toggle_favorite("fa_1").has_value());
        for (int i = 0; i < 2; ++i, ++made)
            EXPECT_FALSE(mine->toggle_favorite("fa_2").has_value());
        for (std::uint32_t i = 0; i < 50; ++i, ++made)
            EXPECT_FALSE(mine->update_settings(Settings{i % 2 ? 40u : 60u, false, 60, true}).second == std::nullopt);
        for (int i = 0; i < 100; ++i, ++made) {
            ++now;
            if (i == 50) {
                EXPECT_FALSE(mine->clear_history().has_value());
                ++made;
                ++now;
            }
            mine->record_recent_server("re_" + std::to_string(i), "seen");
        }
        for (int i = 0; i < 300; ++i, ++made) {
            ++now;
            mine->record_launch("la_" + std::to_string(i), "joined", true);
        }
        EXPECT_EQ(made, 460u);
        // Two favourites, the settings, the clearing, the newest recents and launches.
        EXPECT_LE(mine->unsaved_count(), 2u + 1u + 1u + kMaxRecents + kMaxHistory);
    }
    // Another process saved meanwhile: a favourite of its own, and a server seen before the
    // clearing, which the clearing takes away again.
    std::uint64_t their_now = 1001;
    auto theirs = StateStore::load(
        dir.path(), [&] { return their_now; }, std::chrono::milliseconds(1000));
    ASSERT_EQ(theirs->toggle_favorite("fa_3").value(), std::optional<bool>(true));
    theirs->record_recent_server("re_1000", "seen there");
    auto const expected = mine->snapshot();
    ASSERT_TRUE(mine->save_unsaved().has_value());

    auto const on_disk = json::decode_json<LocalState>(read_file(dir / "launcher-state.json"));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(on_disk->favorites, (std::vector<std::string>{"fa_3", "fa_1"}));
    EXPECT_EQ(on_disk->settings.perPage, 40u);
    ASSERT_EQ(on_disk->recents.size(), kMaxRecents);
    EXPECT_EQ(on_disk->recents.front().id, "re_99");
    EXPECT_EQ(on_disk->recents.back().id, "re_70");
    ASSERT_EQ(on_disk->history.size(), kMaxHistory);
    EXPECT_EQ(on_disk->history.front().serverId, "la_299");
    EXPECT_EQ(on_disk->history.back().serverId, "la_100");
    EXPECT_EQ(expected.recents, on_disk->recents);
    EXPECT_EQ(expected.history, on_disk->history);
    EXPECT_EQ(mine->snapshot(), *on_disk);
}
