// Commands do not wait for one another: requests that hang hold no thread of the launcher, so
// later requests, and commands that make none, are answered while they hang.
#include "tests/support/AppHarness.h"
#include "tests/support/Fakes.h"

#include <condition_variable>
#include <future>

using namespace bkf;
using Status = CommandReply::Status;

namespace {

// Holds every request of a path until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool open = false;

    void hold()
    {
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    bool wait_for_held(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return held >= count; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

std::future<CommandReply> invoke_async(test::AppHarness& app, std::string name, std::string args)
{
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    app.commands->dispatch_text(name, args, [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    return future;
}

}  // namespace

TEST(Concurrency, HangingRequestsHoldBackNothingElse)
{
    constexpr int kHanging = 40;
    auto opener = std::make_shared<test::RecordingOpener>();
    test::AppHarness app(kHanging + 8);
    app.start([&](StartupOptions& o) { o.opener = opener; });
    Gate gate;
    app.server.http().Get(R"(/v2/servers/([^/]+)/history)", [&](auto const&, auto& res) {
        gate.hold();
        res.set_content(R"({"serverId":"bm_1","range":"24h","bucket":"1h","points":[]})", "application/json");
    });
    app.server.http().Get("/v2/servers/history",
                          [](auto const&, auto& res) { res.set_content(R"({"now":{"players":7}})", "application/json"); });

    std::vector<std::future<CommandReply>> hanging;
    for (int i = 0; i < kHanging; ++i)
        hanging.push_back(
            invoke_async(app, "get_server_history", R"({"id":"bm_)" + std::to_string(i) + R"(","range":"oneDay"})"));
    ASSERT_TRUE(gate.wait_for_held(kHanging)) << "the launcher did not send every request at once";

    // While all of them hang: a request that answers, the hand-off to Steam, an opener and a
    // state command are each answered. The bound on the wait only ends a failing run.
    auto fleet = invoke_async(app, "get_fleet_now", "{}");
    auto join = invoke_async(app, "join_server", R"({"id":"bm_1","name":"x"})");
    auto page = invoke_async(app, "open_server_page", R"({"id":"bm_1"})");
    for (auto* f : {&fleet, &join, &page})
        ASSERT_EQ(f->wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(fleet.get().value(), R"({"onlineServers":0,"players":7,"capacity":0,"queue":0})");
    EXPECT_EQ(join.get().status, Status::Ok);
    EXPECT_EQ(page.get().status, Status::Ok);
    EXPECT_EQ(app.ok("toggle_favorite", R"({"id":"bm_1"})"), "true");
    for (auto& f : hanging)
        EXPECT_NE(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    gate.release();
    for (auto& f : hanging)
        EXPECT_EQ(f.get().status, Status::Ok);
    // The launcher's threads do not grow with the requests in flight.
    EXPECT_LE(app.state->tasks.thread_count(), Runtime::task_threads());
}

// Invocations in flight are bounded: one past the bound is answered at once with
// "overloaded", and the slots come back as the held ones are answered. The queues behind the
// dispatcher (the task pool's, the main thread's answers) are bounded by it.
TEST(Concurrency, InvocationsPastTheBoundAreAnsweredAtOnce)
{
    test::AppHarness app(8);
    app.commands = std::make_unique<CommandDispatcher>(*app.state, 3);
    Gate gate;
    app.server.http().Get(R"(/v2/servers/([^/]+)/history)", [&](auto const&, auto& res) {
        gate.hold();
        res.set_content(R"({"serverId":"bm_1","range":"24h","bucket":"1h","points":[]})", "application/json");
    });
    std::vector<std::future<CommandReply>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(invoke_async(app, "get_server_history", R"({"id":"bm_)" + std::to_string(i) + R"(","range":"oneDay"})"));
    ASSERT_TRUE(gate.wait_for_held(3));

    auto refused = invoke_async(app, "get_local_state", "{}");
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto const answer = refused.get();
    EXPECT_EQ(answer.status, Status::Error);
    EXPECT_NE(answer.value().find(R"("kind":"overloaded")"), std::string_view::npos) << answer.value();

    gate.release();
    for (auto& f : held)
        EXPECT_EQ(f.get().status, Status::Ok);
    EXPECT_EQ(app.invoke("get_local_state").status, Status::Ok);
}
