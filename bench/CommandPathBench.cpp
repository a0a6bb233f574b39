// The command path of a cached list_servers over a 500-server page (decode, filter, encode,
// through the command table), against a bare simdjson parse of the same body; and
// ping_regions over 20 sites that each answer after a delay, against the slowest single site.

#include "app/commands/CommandDispatcher.h"
#include "app/lib/Startup.h"
#include "core/concurrency/ThreadPool.h"
#include "integration/ping/Latency.h"
#include "platform/Resolver.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Builds one page of 500 servers as a JSON text. Id, name, player count and rank vary with the row
// while the rest repeats, so each run works on the same bytes.
std::string make_body()
{
    std::string body =
        R"({"meta":{"totalPages":5,"currentPage":1,"totalServers":2500},"dataset":{"snapshotAgeSeconds":12.5,"serverCount":2500,"onlineServerCount":2300},"data":[)";
    for (int i = 0; i < 500; ++i) {
        char id[40];
        // Row 1 gives 10001eef-4f89-41d3-9a0c-000000019919. The id is 36 characters long, which
        // fits the buffer with its terminator.
        std::snprintf(id, sizeof id, "%08x-4f89-41d3-9a0c-%012x", 0x10000000 + i * 7919, i * 104729);
        body += i ? "," : "";
        // The player count cycles through 0 to 128 (`i % 129`), from an empty server to a full
        // one.
        body += R"({"id":")" + std::string(id) + R"(","name":"[EU] Brackenfield Community #)" + std::to_string(i)
            + R"( | Conflict | Modded Hardcore | discord.gg/brackenfield","scenarioId":"{ECC61978EDCC2B5A}Missions/23_Campaign.conf","scenarioName":"Conflict - Everon",)"
              R"("scenarioThumbnailUrl":"https://ar-gcp-cdn.bistudio.com/image/s.jpg","gameVersion":"1.4.0.42","official":false,"passwordProtected":false,)"
              R"("battlEye":true,"crossPlay":true,"players":)"
            + std::to_string(i % 129)
            + R"(,"maxPlayers":128,"queue":0,"queueMax":20,"pingSiteId":"eu-fra","region":"EU","platform":"pc","platforms":["pc","xbox"],"modCount":12,)"
              R"("online":true,"firstSeen":"2025-03-01T10:00:00Z","lastSeen":"2026-12-15T01:58:40Z","analytics":{"rank":)"
            + std::to_string(i + 1)
            + R"(,"overallScore":81.5,"activityScore":71.25,"reliabilityScore":98.5,"confidence":0.93},"joinUrl":null})";
    }
    return body + "]}";
}

std::string const& body()
{
    static std::string const b = make_body();
    return b;
}

// Answers each request with the same page, on the caller's thread and before get returns, so no
// network time enters the measurement. Delayed jobs run at once, whatever delay was asked for, and
// stop has nothing to end because no request is ever outstanding.
class MemoryTransport final : public bkf::HttpTransport {
public:
    void get(bkf::HttpRequest, bkf::HttpDone done) override
    {
        bkf::HttpResponse r;
        r.status = 200;
        r.content_type = "application/json";
        r.body = body();
        done(std::move(r));
    }
    void after(std::chrono::milliseconds, bkf::Job job) override { job(); }
    void stop() override { }
};

void BM_BareParseOfThePage(benchmark::State& state)
{
    // Kept outside the loop so that its buffers are reused. Asking for the error alone is enough,
    // as the DOM parser reads the whole document before it returns.
    simdjson::dom::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.parse(body()).error());
}
BENCHMARK(BM_BareParseOfThePage);

// The launcher's state against the memory transport, in a folder of the benchmark's own;
// `adjust` changes the options before it is made.
std::unique_ptr<bkf::AppState> memory_app(std::function<void(bkf::StartupOptions&)> const& adjust = {})
{
    auto const dir = std::filesystem::temp_directory_path() / "bkf-bench-command";
    // The environment is set before the state is made, so the setup runs with these values. The
    // address is a loopback one, and the API's requests go to the memory transport given below.
    setenv("BKF_API_BASE_URL", "http://127.0.0.1:9", 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    bkf::StartupOptions options;
    options.config_dir = dir / "config";
    options.machine_id = [] { return std::optional<std::string>(); };
    options.api.transport = std::make_shared<MemoryTransport>();
    // The default argument is an empty function, and calling that would throw.
    if (adjust)
        adjust(options);
    return std::move(*bkf::setup_app_state(std::move(options)));
}

// `minPlayers` gives the filter work to do: 20 of the 500 rows in make_body have fewer than five
// players, five in each of the four runs of the `i % 129` cycle.
constexpr char const* kListArgs = R"({"query":{"perPage":500,"minPlayers":5}})";

// Shared by the cached and the fetched benchmark, so the two differ only in how their state was
// set up. Each round waits for its answer before the next begins.
void list_servers_rounds(benchmark::State& state, bkf::CommandDispatcher& commands)
{
    for (auto _ : state) {
        auto reply = commands.dispatch_and_wait("list_servers", kListArgs);
        benchmark::DoNotOptimize(reply.value().data());
    }
}

void BM_CachedListServersCommand(benchmark::State& state)
{
    auto app = memory_app();
    bkf::CommandDispatcher commands(*app);
    commands.dispatch_and_wait("list_servers", kListArgs);  // fills the cache
    list_servers_rounds(state, commands);
}
// Wall-clock time counts here, because work done on other threads does not show in the CPU time of
// the benchmark's own thread.
BENCHMARK(BM_CachedListServersCommand)->UseRealTime();

// The same page fetched afresh each time (the cache's clock runs an hour per call): the body
// from the transport, its checks, the transcode and the answer.
void BM_FetchedListServersCommand(benchmark::State& state)
{
    auto app = memory_app([](bkf::StartupOptions& options) {
        // The counter is shared so that copies of the function advance one clock, and atomic so
        // that it may be read from several threads. The first call gives hour 1, the second hour
        // 2, and no reading repeats.
        auto clock = std::make_shared<std::atomic<std::int64_t>>(0);
        options.api.now = [clock] { return bkf::ResponseCache::Clock::time_point(std::chrono::hours(clock->fetch_add(1) + 1)); };
    });
    bkf::CommandDispatcher commands(*app);
    list_servers_rounds(state, commands);
}
BENCHMARK(BM_FetchedListServersCommand)->UseRealTime();

// What the command path spends on handing work to the task pool and the answer back.
void BM_TaskPoolRoundTrip(benchmark::State& state)
{
    bkf::ThreadPool pool("bench", 16);
    for (auto _ : state) {
        // Owned by the task as well as by this round: get() can return while set_value is still
        // finishing on the pool's thread, and the promise must outlive that call.
        auto done = std::make_shared<std::promise<int>>();
        auto answer = done->get_future();
        pool.post([done] { done->set_value(1); });
        benchmark::DoNotOptimize(answer.get());
    }
}
BENCHMARK(BM_TaskPoolRoundTrip)->UseRealTime();

// Each site answers after its own delay, from one timer thread; nothing is sent anywhere.
class DelayedProber final : public bkf::Prober {
public:
    DelayedProber()
        : m_thread([this] { run(); })
    {
    }
    // The flag is set under the mutex, so the timer thread cannot miss it between testing it and
    // starting to wait. Probes still queued are dropped without calling their callbacks.
    ~DelayedProber() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void probe(bkf::platform::IpAddress const& address, bkf::ProbeDone done) override
    {
        auto const last = std::get<bkf::platform::Ipv4Address>(address.value).bytes[3];
        auto const due = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + 2 * last);
        {
            std::lock_guard lock(m_mutex);
            m_due.emplace(due, std::move(done));
        }
        // The new entry may be due before the one the thread is waiting for, so the thread has to
        // look again.
        m_wake.notify_one();
    }

private:
    // Sleeps until the earliest entry is due. After each wake it starts over from the stop flag
    // and the head of the map, which covers an earlier entry, a stop and a spurious wake alike.
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_due.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto const first = m_due.begin()->first;
            if (std::chrono::steady_clock::now() < first) {
                m_wake.wait_until(lock, first);
                continue;
            }
            // Taken out of the map before unlocking, because other threads may change the map from
            // then on. The callback runs without the lock, since one that called probe again would
            // otherwise block on the mutex its own thread holds.
            auto done = std::move(m_due.begin()->second);
            m_due.erase(m_due.begin());
            lock.unlock();
            done(bkf::EchoReplies{10.0, 11.0, 12.0});
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Ordered by due time, so the first entry is the next to answer; a multimap because two probes
    // may fall on the same instant.
    std::multimap<std::chrono::steady_clock::time_point, bkf::ProbeDone> m_due;
    bool m_stopping = false;
    // Declared last: members are initialised in order, so the mutex, the map and the flag exist
    // before the thread starts to use them.
    std::thread m_thread;
};

// The sites carry numeric addresses, so no name needs looking up; a lookup that is asked for fails
// at once.
class NoResolver final : public bkf::Resolver {
public:
    void resolve(std::string, bkf::ResolveDone done) override { done(std::unexpected(bkf::ResolveFailure::NotFound)); }
};

// Numbers start at 1 and become the last byte of the address, which DelayedProber turns into the
// delay. `count` must stay within 255 for the addresses to be valid.
std::vector<bkf::PingSite> sites(int count)
{
    std::vector<bkf::PingSite> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({"site-" + std::to_string(i), "", "", "198.18.0." + std::to_string(i)});
    return out;
}

// Site 20 alone, with its delay of 60 ms, is the lower bound for the run over all sites below.
void BM_SlowestSingleSite(benchmark::State& state)
{
    DelayedProber prober;
    NoResolver resolver;
    bkf::ThreadPool pool("bench", 64);
    bkf::LatencyServices services{prober, resolver, pool};
    auto const slowest = std::vector<bkf::PingSite>{sites(20).back()};
    for (auto _ : state)
        benchmark::DoNotOptimize(bkf::wait_for(bkf::measure_sites(services, slowest)).size());
}
BENCHMARK(BM_SlowestSingleSite)->Unit(benchmark::kMillisecond)->UseRealTime();

// With one probe for each site, the delays run from 22 to 60 ms. Measured side by side they take
// little more than 60 ms; one after another they would add up to 820 ms.
void BM_PingRegionsTwentySites(benchmark::State& state)
{
    DelayedProber prober;
    NoResolver resolver;
    bkf::ThreadPool pool("bench", 64);
    bkf::LatencyServices services{prober, resolver, pool};
    auto const all = sites(20);
    for (auto _ : state)
        benchmark::DoNotOptimize(bkf::wait_for(bkf::measure_sites(services, all)).size());
}
BENCHMARK(BM_PingRegionsTwentySites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
