#include "core/watch/SlotWatcher.h"

#include "core/concurrency/Await.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>

namespace bkf {
namespace {

using namespace std::chrono_literals;

constexpr char kWatchA[] = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr char kWatchB[] = "bbbbbbbb-0000-4000-8000-000000000002";
constexpr char kC[] = "cccccccc-0000-4000-8000-000000000003";

ServerDetail server(std::string id, std::uint32_t players, std::uint32_t max, std::uint32_t queue = 0)
{
    ServerDetail d;
    d.id = std::move(id);
    d.players = players;
    d.maxPlayers = max;
    d.queue = queue;
    d.online = true;
    return d;
}

using Answer = std::expected<ServerDetail, ApiError>;

// The world of a watcher: a clock and timers the test moves by hand, a service whose answers
// the test sets per server, and everything the watcher reports. Answers are given at once
// unless the test holds them back.
struct World {
    std::int64_t now = 1'000'000;
    std::multimap<std::int64_t, Job> timers;
    std::map<std::string, Answer> answers;
    std::vector<std::pair<std::int64_t, std::string>> requests;
    std::vector<ServerWatch> freed;
    std::vector<WatchEvent> events;
    bool hold = false;
    std::deque<Completion<Answer>> held;
    InlineExecutor inline_executor;

    static Task<Answer> ready(Answer answer) { co_return answer; }

    SlotWatchServices services()
    {
        SlotWatchServices s;
        s.fetch = [this](std::string id) -> Task<Answer> {
            requests.emplace_back(now, id);
            if (hold)
                return held_answer();
            auto found = answers.find(id);
            return ready(found != answers.end() ? found->second : Answer(std::unexpected(ApiError::offline())));
        };
        s.after = [this](std::chrono::milliseconds delay, Job job) { timers.emplace(now + delay.count(), std::move(job)); };
        s.now = [this] { return now; };
        s.freed = [this](ServerWatch const& w, ServerDetail const&) { freed.push_back(w); };
        s.changed = [this](WatchEvent const& e) { events.push_back(e); };
        return s;
    }

    Task<Answer> held_answer()
    {
        co_return co_await completion_of<Answer>(inline_executor,
                                                 [this](Completion<Answer> done) { held.push_back(std::move(done)); });
    }

    // Moves the clock on, running every timer that falls due on the way, in order.
    void advance(std::chrono::milliseconds by)
    {
        std::int64_t const end = now + by.count();
        while (!timers.empty() && timers.begin()->first <= end) {
            auto first = timers.begin();
            now = std::max(now, first->first);
            Job job = std::move(first->second);
            timers.erase(first);
            job();
        }
        now = end;
    }

    std::vector<std::int64_t> times_of(std::string const& id) const
    {
        std::vector<std::int64_t> out;
        for (auto const& [at, who] : requests)
            if (who == id)
                out.push_back(at);
        return out;
    }
};

class SlotWatcherTest : public ::testing::Test {
protected:
    World world;
    test::TempDir dir;
    InlineExecutor writer;

    std::unique_ptr<SlotWatcher> make(SlotWatchPace pace = {})
    {
        auto w = std::make_unique<SlotWatcher>(dir.path(), writer, world.services(), pace);
        w->start();
        return w;
    }
};

TEST_F(SlotWatcherTest, AnnouncesAFreedSlotOnceAndEndsTheWatch)
{
    auto watcher = make();
    world.answers[kWatchA] = server(kWatchA, 64, 64);
    ASSERT_TRUE(watcher->watch(kWatchA, "Alpha", 60min));

    // The player has just seen the server full: nothing is asked for a whole period.
    world.advance(19'999ms);
    EXPECT_TRUE(world.requests.empty());
    world.advance(1ms);
    ASSERT_EQ(world.requests.size(), 1u);
    EXPECT_TRUE(world.freed.empty());
    ASSERT_EQ(world.events.size(), 1u);
    EXPECT_EQ(world.events[0].watches[0].checkedAt, world.now);

    // Still full by its queue: not yet.
    world.answers[kWatchA] = server(kWatchA, 63, 64, 2);
    world.advance(20s);
    EXPECT_TRUE(world.freed.empty());

    world.answers[kWatchA] = server(kWatchA, 63, 64);
    world.advance(20s);
    ASSERT_EQ(world.freed.size(), 1u);
    EXPECT_EQ(world.freed[0].serverName, "Alpha");
    EXPECT_EQ(world.events.back().freed->serverId, kWatchA);
    EXPECT_TRUE(watcher->list().watches.empty());
    EXPECT_EQ(test::read_file(dir / std::string(kWatchFileName)), R"({"format":1,"watches":[]})");

    world.advance(10min);
    EXPECT_EQ(world.requests.size(), 3u);
    EXPECT_EQ(world.freed.size(), 1u);
    EXPECT_TRUE(world.timers.empty());
}

TEST_F(SlotWatcherTest, OneSpacedScheduleForTheWholeList)
{
    auto watcher = make();
    for (auto const* id : {kWatchA, kWatchB, kC})
        world.answers[id] = server(id, 10, 10);
    ASSERT_TRUE(watcher->watch(kWatchA, "A", 60min));
    ASSERT_TRUE(watcher->watch(kWatchB, "B", 60min));
    world.advance(5s);
    ASSERT_TRUE(watcher->watch(kC, "C", 60min));
    world.advance(10min);

    for (std::size_t i = 1; i < world.requests.size(); ++i)
        EXPECT_GE(world.requests[i].first - world.requests[i - 1].first, 2000) << i;
    for (auto const* id : {kWatchA, kWatchB, kC}) {
        auto times = world.times_of(id);
        ASSERT_GE(times.size(), 25u) << id;
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], 20'000) << id;
    }
    // Three servers every 20 s, and no faster.
    EXPECT_LE(world.requests.size(), 3u * 30u);
}

TEST_F(SlotWatcherTest, ACancelledWatchSendsNothingEvenWithItsCheckInFlight)
{
    auto watcher = make();
    world.answers[kWatchA] = server(kWatchA, 1, 64);
    world.answers[kWatchB] = server(kWatchB, 1, 64);
    ASSERT_TRUE(watcher->watch(kWatchA, "A", 60min));
    ASSERT_TRUE(watcher->watch(kWatchB, "B", 60min));

    // B is cancelled before its first check: it is never asked for.
    watcher->cancel(kWatchB);
    world.hold = true;
    world.advance(20s);
    ASSERT_EQ(world.requests.size(), 1u);
    EXPECT_EQ(world.requests[0].second, kWatchA);
    // A is cancelled while its check is out; the free slot it finds is not announced.
    EXPECT_TRUE(watcher->cancel(kWatchA).watches.empty());
    world.held.front()(Answer(server(kWatchA, 1, 64)));
    world.held.pop_front();
    world.advance(10min);
    EXPECT_TRUE(world.freed.empty());
    EXPECT_EQ(world.requests.size(), 1u);
}

TEST_F(SlotWatcherTest, ThinksTwiceBeforeAskingAgain)
{
    auto watcher = make();
    ASSERT_TRUE(watcher->watch(kWatchA, "A", 60min));
    ASSERT_TRUE(watcher->watch(kWatchB, "B", 60min));

    // A 429 holds the whole schedule for the delay the service named.
    world.answers[kWatchA] = std::unexpected(ApiError::rate_limited(90));
    world.answers[kWatchB] = server(kWatchB, 64, 64);
    world.advance(20s);
    ASSERT_EQ(world.requests.size(), 1u);
    world.advance(89s);
    EXPECT_EQ(world.requests.size(), 1u);
    world.advance(1s);
    EXPECT_EQ(world.requests.size(), 2u);

    // Offline and service failures keep the watch; a server that is gone ends it quietly.
    world.answers[kWatchA] = std::unexpected(ApiError::offline());
    world.answers[kWatchB] = std::unexpected(ApiError::not_found("No server with this id."));
    world.advance(1min);
    ASSERT_EQ(watcher->list().watches.size(), 1u);
    EXPECT_EQ(watcher->list().watches[0].serverId, kWatchA);
    EXPECT_TRUE(world.freed.empty());
}

TEST_F(SlotWatcherTest, AWatchEndsWhenItsTimeIsUp)
{
    auto watcher = make();
    world.answers[kWatchA] = server(kWatchA, 64, 64);
    ASSERT_TRUE(watcher->watch(kWatchA, "A", 5min));
    EXPECT_EQ(watcher->list().watches[0].endsAt, world.now + 300'000);
    world.advance(5min);
    EXPECT_TRUE(watcher->list().watches.empty());
    EXPECT_TRUE(world.events.back().watches.empty());
    auto const asked = world.requests.size();
    world.advance(1h);
    EXPECT_EQ(world.requests.size(), asked);
    EXPECT_TRUE(world.freed.empty());
}

TEST_F(SlotWatcherTest, RefusesWhatItCannotKeep)
{
    SlotWatchPace pace;
    pace.max_watches = 2;
    auto watcher = make(pace);
    EXPECT_EQ(watcher->watch(kWatchA, "A", 4min).error(), WatchRefusal::BadLimit);
    EXPECT_EQ(watcher->watch(kWatchA, "A", 24h + 1min).error(), WatchRefusal::BadLimit);
    ASSERT_TRUE(watcher->watch(kWatchA, "A", 24h));
    ASSERT_TRUE(watcher->watch(kWatchB, "B", 30min));
    EXPECT_EQ(watcher->watch(kC, "C", 30min).error(), WatchRefusal::TooMany);
    // Watching again renews the name and the limit without taking a place.
    auto renewed = watcher->watch(kWatchB, "B renamed", 2h);
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->watches[1].serverName, "B renamed");
    EXPECT_EQ(renewed->watches[1].endsAt, world.now + 7'200'000);
}

TEST_F(SlotWatcherTest, WatchesSurviveARestart)
{
    {
        auto watcher = make();
        ASSERT_TRUE(watcher->watch(kWatchA, "Alpha", 60min));
        ASSERT_TRUE(watcher->watch(kWatchB, "Bravo", 10min));
    }
    world.timers.clear();
    world.now += 15 * 60'000;
    world.answers[kWatchA] = server(kWatchA, 3, 64);
    auto watcher = make();
    // Bravo ran out while the launcher was closed; Alpha is checked soon after the start.
    ASSERT_EQ(watcher->list().watches.size(), 1u);
    EXPECT_EQ(watcher->list().watches[0].serverName, "Alpha");
    world.advance(0ms);
    ASSERT_EQ(world.freed.size(), 1u);
    EXPECT_EQ(world.freed[0].serverId, kWatchA);
}

// Names are kept to 512 bytes, so ten watches of very long names still make a file the next
// start reads back whole.
TEST_F(SlotWatcherTest, LongNamesAreCutSoTheListSurvivesARestart)
{
    std::string long_name;
    while (long_name.size() < 7000)
        long_name += "\xC3\xA9";
    {
        auto watcher = make();
        for (int i = 0; i < 10; ++i) {
            char id[40];
            std::snprintf(id, sizeof id, "aaaaaaaa-0000-4000-8000-%012d", i);
            ASSERT_TRUE(watcher->watch(id, long_name, 60min));
        }
        EXPECT_EQ(watcher->list().watches[0].serverName.size(), 512u);
    }
    world.timers.clear();
    auto watcher = make();
    EXPECT_EQ(watcher->list().watches.size(), 10u);
}

// A list that could not be saved (a full disk, a folder that is not one) is told to the caller;
// the watch runs all the same.
TEST_F(SlotWatcherTest, AFailedSaveIsToldToTheCaller)
{
    test::write_file(dir / "not-a-folder", "x");
    SlotWatcher watcher(dir / "not-a-folder", writer, world.services());
    watcher.start();
    std::optional<std::expected<void, StateError>> told;
    ASSERT_TRUE(watcher.watch(kWatchA, "Alpha", 60min, [&](auto const& outcome) { told = outcome; }));
    ASSERT_TRUE(told.has_value());
    EXPECT_FALSE(told->has_value());
    EXPECT_EQ(watcher.list().watches.size(), 1u);
    // A refused watch is told too, as nothing to save.
    told.reset();
    EXPECT_FALSE(watcher.watch(kWatchB, "Bravo", 1min, [&](auto const& outcome) { told = outcome; }));
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->has_value());
}

TEST_F(SlotWatcherTest, AKeptListThatCannotBeTrustedReadsAsEmpty)
{
    std::string const future = std::to_string(world.now + 3'600'000);
    std::string const good =
        R"({"serverId":")" + std::string(kWatchA) + R"(","serverName":"A","startedAt":1,"endsAt":)" + future + "}";
    struct Case {
        char const* what;
        std::string content;
        std::size_t kept;
    };
    std::vector<Case> const cases = {
        {"kept", R"({"format":1,"watches":[)" + good + "]}", 1},
        {"another format", R"({"format":2,"watches":[)" + good + "]}", 0},
        {"truncated", R"({"format":1,"watches":[)" + good, 0},
        {"not json", "watches", 0},
        {"a duplicate", R"({"format":1,"watches":[)" + good + "," + good + "]}", 1},
        {"upper-case id, normalised",
         R"({"format":1,"watches":[{"serverId":"AAAAAAAA-0000-4000-8000-000000000001","serverName":"A","startedAt":1,"endsAt":)"
             + future + "}]}",
         1},
        {"not a server id",
         R"({"format":1,"watches":[{"serverId":"../../etc","serverName":"A","startedAt":1,"endsAt":)" + future + "}]}", 0},
    };
    for (auto const& c : cases) {
        std::ofstream(dir / std::string(kWatchFileName), std::ios::trunc) << c.content;
        SlotWatcher watcher(dir.path(), writer, world.services());
        auto const list = watcher.list();
        EXPECT_EQ(list.watches.size(), c.kept) << c.what;
        if (!list.watches.empty()) {
            EXPECT_EQ(list.watches[0].serverId, kWatchA) << c.what;
        }
    }
}

}  // namespace
}  // namespace bkf
