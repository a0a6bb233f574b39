// Thousands of concurrent commands through the command table against a flaky service: every
// invocation is answered once with a well-formed reply, memory stays flat after warm-up, and
// the state file stays whole.
#include "tests/support/AppHarness.h"
#include "tests/support/Eventually.h"
#include "tests/support/Fakes.h"

#include "core/state/LocalState.h"

#include <atomic>
#include <fstream>
#include <future>
#include <unistd.h>

using namespace bkf;

namespace {

// The first two numbers in statm are the total and the resident size, both in pages, so the second
// is multiplied by the page size. If the file cannot be read the result is zero.
std::size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST(Soak, ConcurrentCommandsAgainstAFlakyService)
{
    auto opener = std::make_shared<test::RecordingOpener>();
    // Requests are not bounded by a thread pool of the launcher: the server gets threads for the
    // many connections that arrive at once.
    test::AppHarness app(64);
    app.start([&](StartupOptions& o) { o.opener = opener; });
    // One counter serves all three routes, so which request fails depends on the order of arrival,
    // not on the command. It is atomic because handlers run on several server threads.
    std::atomic<int> served = 0;
    // Returns true when it has already filled in a failure, and the handler must then leave the
    // response alone.
    auto flaky = [&](httplib::Response& res) {
        int const n = served++;
        // Requests 3, 10, 17 and so on get a 503, and 5, 16, 27 and so on a 429. Number 38 fits
        // both patterns and gets the 503, as this test comes first.
        if (n % 7 == 3) {
            res.status = 503;
            return true;
        }
        if (n % 11 == 5) {
            res.status = 429;
            res.set_header("Retry-After", "1");
            return true;
        }
        return false;
    };
    app.server.http().Get("/v2/servers", [&](auto const& req, auto& res) {
        if (flaky(res))
            return;
        std::string body = R"({"data":[)";
        for (int i = 0; i < 50; ++i)
            body += (i ? "," : "") + std::string(R"({"id":"bm_)") + std::to_string(i) + R"(","players":)" + std::to_string(i)
                + R"(,"name":"S )" + req.get_param_value("page") + "\"}";
        res.set_content(body + "]}", "application/json");
    });
    app.server.http().Get(R"(/v2/servers/(bm_\d+))", [&](auto const& req, auto& res) {
        if (flaky(res))
            return;
        res.set_content(R"({"server":{"id":")" + std::string(req.matches[1]) + R"(","name":"N","host":"198.51.100.4"}})",
                        "application/json");
    });
    app.server.http().Get("/v2/status", [&](auto const&, auto& res) {
        if (!flaky(res))
            res.set_content(R"({"status":"ok"})", "application/json");
    });

    constexpr int kThreads = 8;
    constexpr int kPerThread = 300;
    std::atomic<int> answered = 0;
    std::atomic<int> malformed = 0;
    // One round is 8 threads with 300 commands each, 2,400 in all. It is run once to warm up and
    // three times more for the memory comparison.
    auto round = [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::vector<std::future<CommandReply>> pending;
                for (int i = 0; i < kPerThread; ++i) {
                    // 300 is a multiple of 60, so at the same i every thread uses the same id: i =
                    // 61 gives bm_1 in all eight. The threads therefore compete for the same
                    // servers and favorites.
                    std::string const id = "bm_" + std::to_string((t * kPerThread + i) % 60);
                    std::string name, args;
                    switch (i % 8) {
                    case 0: name = "list_servers", args = R"({"query":{"page":)" + std::to_string(1 + i % 9) + "}}"; break;
                    case 1: name = "get_server", args = R"({"id":")" + id + R"("})"; break;
                    case 2: name = "toggle_favorite", args = R"({"id":")" + id + R"("})"; break;
                    case 3:
                        name = "get_status";
                        args = "{}";
                        break;
                    // The id nope does not match the detail route, so each of these batches holds
                    // one id the test server cannot answer.
                    case 4: name = "get_servers", args = R"({"ids":[")" + id + R"(","bm_1","nope"]})"; break;
                    case 5: name = "join_server", args = R"({"id":")" + id + R"(","name":"x"})"; break;
                    case 6: name = "update_settings", args = R"({"settings":{"perPage":)" + std::to_string(i) + "}}"; break;
                    default:
                        // This branch gets i % 8 == 7: 7 and 23 clear the history, 15 and 31 read
                        // the state, so clearing runs alongside the joins and lookups.
                        name = i % 16 == 7 ? "clear_history" : "get_local_state";
                        args = "{}";
                        break;
                    }
                    // The callback shares ownership of the promise, which must outlive this pass
                    // of the loop. A promise accepts one value only, so a second answer would make
                    // set_value throw.
                    auto promise = std::make_shared<std::promise<CommandReply>>();
                    pending.push_back(promise->get_future());
                    app.commands->dispatch_text(name, args,
                                                [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
                }
                // Waiting starts only after all 300 commands are dispatched, so up to 2,400 can be
                // in flight across the threads. A command that is never answered shows up here, as
                // a broken promise or a wait that does not end.
                for (auto& f : pending) {
                    CommandReply const reply = f.get();
                    ++answered;
                    // An Error reply is expected from a flaky service and passes. Only a value
                    // that is not JSON, or a Rejected status, counts as malformed, since all the
                    // arguments sent here are meant to decode.
                    auto const parsed = json::parse(reply.value());
                    if (!parsed || reply.status == CommandReply::Status::Rejected)
                        ++malformed;
                }
            });
        }
        for (auto& t : threads)
            t.join();
    };
    testing::internal::CaptureStderr();  // the failed joins' log lines
    round();
    // Taken after a full round, so that memory claimed once by threads, buffers and caches is not
    // mistaken for growth.
    std::size_t const warm = resident_bytes();
    for (int i = 0; i < 3; ++i)
        round();
    std::size_t const after = resident_bytes();
    testing::internal::GetCapturedStderr();
    std::cout << "resident after warm-up " << warm / 1024 << " KiB, after 7,200 more commands " << after / 1024 << " KiB\n";
    // Four rounds of 2,400 make 9,600 answers.
    EXPECT_EQ(answered, 4 * kThreads * kPerThread);
    EXPECT_EQ(malformed, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers keep freed memory in quarantine, so the bound holds only for normal builds.
    EXPECT_LT(after, warm + (32u << 20));
#endif

    // A shown server's recent entry is saved after its answer, so the last saves may still run.
    EXPECT_TRUE(test::eventually([&] {
        // The file and the snapshot are read at different moments and may disagree while a save is
        // under way, so the comparison is repeated until they match.
        auto const on_disk = json::decode_json<LocalState>(test::read_file(app.state->store->path()));
        return on_disk.has_value() && *on_disk == app.state->store->snapshot();
    }));
}
