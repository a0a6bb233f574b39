#include "integration/ping/Latency.h"

#include "core/concurrency/ThreadPool.h"
#include "platform/Icmp.h"
#include "platform/Resolver.h"
#include "tests/support/AppHarness.h"
#include "tests/support/Eventually.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>

using namespace bkf;

TEST(Latency, MeasurableAddresses)
{
    struct Case {
        char const* address;
        bool measurable;
    };
    Case const cases[] = {
        {"0.0.0.0", false},
        {"255.255.255.255", false},
        {"0.1.2.3", false},
        {"10.1.2.3", false},
        {"127.0.0.1", false},
        {"100.64.0.1", false},
        {"100.127.255.255", false},
        {"169.254.1.1", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"192.168.1.1", false},
        {"192.0.2.10", false},
        {"198.51.100.7", false},
        {"203.0.113.9", false},
        {"224.0.0.1", false},
        {"240.0.0.1", false},
        {"100.63.255.255", true},
        {"172.32.0.1", true},
        {"192.0.0.8", true},
        {"198.18.0.1", true},
        {"8.8.8.8", true},
        {"::", false},
        {"::1", false},
        {"ff02::1", false},
        {"fe80::1", false},
        {"febf::1", false},
        {"fc00::1", false},
        {"fdff::1", false},
        {"fec0::1", true},
        {"::ffff:10.0.0.1", true},
        {"2001:db8::1", true},
        {"2a00:1450::1", true},
    };
    for (auto const& c : cases) {
        auto address = platform::parse_ip_literal(c.address);
        ASSERT_TRUE(address) << c.address;
        EXPECT_EQ(is_measurable(*address), c.measurable) << c.address;
    }
}

TEST(Latency, Summary)
{
    auto summary = [](EchoReplies r) { return json::encode_json(summarise(r)); };
    EXPECT_EQ(summary({20, 35, 30}), R"({"summary":{"bestMs":20,"medianMs":30,"received":3,"sent":3}})");
    EXPECT_EQ(summary({20, std::nullopt, 31}), R"({"summary":{"bestMs":20,"medianMs":25,"received":2,"sent":3}})");
    EXPECT_EQ(summary({0.2, std::nullopt, std::nullopt}), R"({"summary":{"bestMs":1,"medianMs":1,"received":1,"sent":3}})");
    EXPECT_EQ(summary({12.5, 13.49, 1e12}), R"({"summary":{"bestMs":13,"medianMs":13,"received":3,"sent":3}})");
    EXPECT_EQ(summary({std::nullopt, std::nullopt, std::nullopt}),
              "{\"unavailable\":\"no_reply\",\"message\":\"No reply \xE2\x80\x94 this server does not answer ping.\"}");
    EXPECT_EQ(json::encode_json(PingResult{}), "{}");
}

TEST(Latency, ServerHostsAreLiteralsOnly)
{
    test::ScriptedProber prober;
    test::TableResolver resolver;
    resolver.names["game.example"] = {"198.18.0.4"};
    prober.replies["198.18.0.4"] = {10, 11, 12};
    prober.replies["2a00:1450::1"] = {5, 6, 7};
    ThreadPool pool("test", 4);
    LatencyServices const services{prober, resolver, pool};
    auto kind = [&](std::optional<std::string> host) {
        auto r = wait_for(measure_server_host(services, host));
        return r.summary ? std::string("summary") : *r.unavailable;
    };
    EXPECT_EQ(kind(std::nullopt), "no_host");
    EXPECT_EQ(kind("   "), "no_host");
    EXPECT_EQ(kind("10.0.0.5"), "unroutable_host");
    EXPECT_EQ(kind("192.168.0.5"), "unroutable_host");
    EXPECT_EQ(kind("127.0.0.1"), "unroutable_host");
    EXPECT_EQ(kind("game.example"), "unroutable_host");  // a server's host name is never resolved
    EXPECT_EQ(kind("198.18.0.4:2302"), "unroutable_host");
    EXPECT_EQ(kind("[2a00:1450::1]"), "unroutable_host");
    EXPECT_EQ(kind(std::string("198.18.0.4\0junk", 15)), "unroutable_host");  // no literal, not its prefix
    EXPECT_EQ(kind(" 198.18.0.4 "), "summary");
    EXPECT_EQ(kind("2a00:1450::1"), "summary");
    EXPECT_EQ(prober.probed(), (std::vector<std::string>{"198.18.0.4", "2a00:1450::1"}));
    prober.permitted = false;
    EXPECT_EQ(kind("198.18.0.4"), "not_permitted");
}

// A service on this machine (the demo) lists loopback addresses, and they are measured; the
// other ranges stay unmeasured all the same.
TEST(Latency, LoopbackIsMeasuredForAServiceOnThisMachine)
{
    test::ScriptedProber prober;
    test::TableResolver resolver;
    resolver.names["site.localhost"] = {"127.0.0.9"};
    prober.replies["127.3.0.7"] = {1, 1, 1};
    prober.replies["127.0.0.9"] = {1, 1, 1};
    prober.replies["::1"] = {1, 1, 1};
    ThreadPool pool("test", 4);
    LatencyServices const local{prober, resolver, pool, true};
    auto kind = [&](PingResult const& r) { return r.summary ? std::string("summary") : *r.unavailable; };
    EXPECT_EQ(kind(wait_for(measure_server_host(local, "127.3.0.7"))), "summary");
    EXPECT_EQ(kind(wait_for(measure_server_host(local, "::1"))), "summary");
    EXPECT_EQ(kind(wait_for(measure_site_address(local, "site.localhost"))), "summary");
    EXPECT_EQ(kind(wait_for(measure_server_host(local, "192.168.0.5"))), "unroutable_host");
    EXPECT_EQ(kind(wait_for(measure_server_host(local, "192.0.2.5"))), "unroutable_host");
    LatencyServices const remote{prober, resolver, pool};
    EXPECT_EQ(kind(wait_for(measure_server_host(remote, "127.3.0.7"))), "unroutable_host");
    EXPECT_EQ(prober.probed(), (std::vector<std::string>{"127.3.0.7", "::1", "127.0.0.9"}));
}

TEST(Latency, SiteAddressesMayBeHostNames)
{
    test::ScriptedProber prober;
    test::TableResolver resolver;
    resolver.names["eu.ping.example"] = {"10.0.0.1", "198.18.0.9"};
    resolver.names["lan.example"] = {"192.168.0.1"};
    prober.replies["198.18.0.9"] = {30, 31, 32};
    ThreadPool pool("test", 8);
    LatencyServices const services{prober, resolver, pool};
    std::vector<PingSite> const sites = {
        {"eu", "Europe", "", "eu.ping.example"},
        {"lan", "", "", "lan.example"},
        {"gone", "", "", "nx.example"},
        {"port", "", "", "198.18.0.9:80"},
        {"space", "", "", "a b.example"},
        {"blank", "", "", ""},
        {"none", "", "", std::nullopt},
        {"eu", "", "", "2001:db8::5"},
        {"nul", "", "", std::string("198.18.0.9\0x", 12)},
    };
    auto results = wait_for(measure_sites(services, sites));
    std::map<std::string, PingResult> by_id(results.begin(), results.end());
    EXPECT_EQ(results.size(), 7u);
    EXPECT_EQ(*by_id["nul"].unavailable, "unroutable_host");
    EXPECT_FALSE(by_id.contains("none"));
    EXPECT_EQ(*by_id["lan"].unavailable, "unroutable_host");
    EXPECT_EQ(*by_id["gone"].unavailable, "unroutable_host");
    EXPECT_EQ(*by_id["port"].unavailable, "unroutable_host");
    EXPECT_EQ(*by_id["space"].unavailable, "unroutable_host");
    EXPECT_EQ(*by_id["blank"].unavailable, "no_host");
    // The later site with the same id wins, and only it is measured; its address gets no reply
    // from the prober.
    EXPECT_EQ(*by_id["eu"].unavailable, "no_reply");
    EXPECT_EQ(prober.probed(), std::vector<std::string>{"2001:db8::5"});
}

TEST(Latency, CommandsThroughTheBridge)
{
    auto prober = std::make_shared<test::ScriptedProber>();
    prober->replies["198.18.0.9"] = {20, 35, 30};
    test::AppHarness app;
    app.start([&](StartupOptions& o) {
        o.prober = prober;
        o.resolver = std::make_shared<test::TableResolver>();
    });
    app.server.http().Get("/v2/servers/ping-sites", [](auto const&, auto& res) {
        res.set_content(R"({"sites":[{"id":"a","address":"198.18.0.9"},{"id":"b","address":null},{"id":"c","address":""}]})",
                        "application/json");
    });
    app.server.http().Get(R"(/v2/servers/([^/]+))", [](auto const& req, auto& res) {
        std::string const host = req.matches[1] == "bm_1" ? "198.18.0.9" : "192.168.1.4";
        res.set_content(R"({"server":{"id":"x","host":")" + host + R"("}})", "application/json");
    });
    std::string const regions = app.ok("ping_regions");
    EXPECT_NE(regions.find(R"("a":{"summary":{"bestMs":20,"medianMs":30,"received":3,"sent":3}})"), std::string::npos) << regions;
    EXPECT_NE(regions.find(R"("c":{"unavailable":"no_host")"), std::string::npos);
    EXPECT_EQ(regions.find(R"("b")"), std::string::npos);
    EXPECT_EQ(app.ok("ping_server", R"({"id":"bm_1"})"), R"({"summary":{"bestMs":20,"medianMs":30,"received":3,"sent":3}})");
    EXPECT_EQ(app.ok("ping_server", R"({"id":"bm_2"})"),
              R"({"unavailable":"unroutable_host","message":"This server's published address cannot be measured."})");
    EXPECT_EQ(app.invoke("ping_server", R"({"id":"nope"})").status, CommandReply::Status::Error);

    test::AppHarness empty;
    empty.server.http().Get("/v2/servers/ping-sites",
                            [](auto const&, auto& res) { res.set_content(R"({"sites":[]})", "application/json"); });
    EXPECT_EQ(empty.ok("ping_regions"), "{}");
}

TEST(Latency, ThousandsOfSitesCostNoMoreThanTheFirstOnes)
{
    // 60,000 sites with 30,000 distinct ids, the later of each pair replacing the earlier one:
    // the first 64 ids are measured, with their later address.
    test::ScriptedProber prober;
    test::TableResolver resolver;
    ThreadPool pool("test", 2);
    LatencyServices const services{prober, resolver, pool};
    std::vector<PingSite> sites;
    for (int i = 0; i < 60000; ++i)
        sites.push_back({"site-" + std::to_string(i % 30000), "", "", i < 30000 ? "10.0.0.1" : "198.18.0.1"});
    auto const results = wait_for(measure_sites(services, std::move(sites)));
    ASSERT_EQ(results.size(), kMaxMeasuredSites);
    EXPECT_EQ(results.front().first, "site-0");
    EXPECT_EQ(results.back().first, "site-63");
    EXPECT_EQ(*results.front().second.unavailable, "no_reply");
    EXPECT_EQ(prober.probed().size(), kMaxMeasuredSites);
}

// The service lists two thousand host names whose lookups hang (its DNS unreachable): a few
// lookups run at once on the resolver's own threads, the rest of the launcher goes on (a
// server opened meanwhile is answered and recorded), and closing ends the lookups at once
// instead of waiting for them.
TEST(Latency, HangingLookupsHoldNothingElseAndEndAtClose)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        std::condition_variable began;
        bool open = false;
        int running = 0;
        int most = 0;
        int started = 0;
    };
    auto gate = std::make_shared<Gate>();
    auto resolver = std::make_shared<SystemResolver>([gate](std::string const&) {
        std::unique_lock lock(gate->mutex);
        ++gate->started;
        gate->began.notify_all();
        gate->most = std::max(gate->most, ++gate->running);
        gate->opened.wait(lock, [&] { return gate->open; });
        --gate->running;
        return std::optional<std::vector<platform::IpAddress>>();
    });
    test::AppHarness app;
    app.start([&](StartupOptions& o) {
        o.prober = std::make_shared<test::ScriptedProber>();
        o.resolver = resolver;
    });
    std::string sites = R"({"sites":[)";
    for (int i = 0; i < 2000; ++i)
        sites += (i ? "," : "") + std::string(R"({"id":"s)") + std::to_string(i) + R"(","address":"h)" + std::to_string(i)
            + R"(.ping.example"})";
    app.server.http().Get("/v2/servers/ping-sites",
                          [&](auto const&, auto& res) { res.set_content(sites + "]}", "application/json"); });
    app.server.http().Get("/v2/servers/bm_1", [](auto const&, auto& res) {
        res.set_content(R"({"server":{"id":"bm_1","name":"Open meanwhile"}})", "application/json");
    });
    // Shared with the reply, which may come after a failed check has ended this body.
    auto regions = std::make_shared<std::promise<CommandReply>>();
    app.commands->dispatch_text("ping_regions", "{}", [regions](CommandReply reply) { regions->set_value(std::move(reply)); });
    EXPECT_NE(app.ok("get_server", R"({"id":"bm_1"})").find("Open meanwhile"), std::string::npos);
    // The recent server is saved after the answer, on its own.
    EXPECT_TRUE(test::eventually([&] {
        auto const recents = app.state->store->view().recents;
        return !recents.empty() && recents[0].id == "bm_1";
    }));
    {
        // Close only once the list has arrived and its lookups hang; closing earlier ends the
        // fetch of the list itself, which is answered as the network error it is.
        std::unique_lock lock(gate->mutex);
        gate->began.wait(lock, [&] { return gate->started > 0; });
    }

    app.state->stop();
    auto const answered = regions->get_future().get();
    EXPECT_EQ(answered.status, CommandReply::Status::Ok);
    auto const measured = json::parse(answered.value());
    ASSERT_TRUE(measured.has_value());
    EXPECT_EQ(simdjson::dom::object(*measured).size(), kMaxMeasuredSites);
    std::lock_guard lock(gate->mutex);
    EXPECT_LE(gate->most, static_cast<int>(SystemResolver::kThreads));
    EXPECT_LE(gate->started, static_cast<int>(SystemResolver::kThreads));
    // The threads left with a lookup end once it returns.
    gate->open = true;
    gate->opened.notify_all();
}

namespace {

platform::EchoOutcome echo_and_wait(platform::IcmpEcho& echo, char const* address, std::chrono::milliseconds timeout)
{
    std::promise<platform::EchoOutcome> promise;
    auto future = promise.get_future();
    echo.echo(*platform::parse_ip_literal(address), timeout, [&promise](platform::EchoOutcome o) { promise.set_value(o); });
    return future.get();
}

}  // namespace

// The real ICMP code, aimed only at this machine's own loopback addresses.
TEST(Icmp, LoopbackEchoesShareOneSocket)
{
    auto echo = platform::IcmpEcho::create();
    auto const first = echo_and_wait(*echo, "127.0.0.1", std::chrono::milliseconds(1500));
    if (first.status == platform::EchoOutcome::Status::NotPermitted)
        GTEST_SKIP() << "this system permits neither datagram nor raw ICMP sockets";
    ASSERT_EQ(first.status, platform::EchoOutcome::Status::Reply);
    EXPECT_GE(first.round_trip_ms, 0.0);
    EXPECT_LT(first.round_trip_ms, 1500.0);

    // Many requests in flight at once, over loopback addresses of both families, all answered
    // on the one thread of the facility.
    constexpr int kCount = 200;
    std::mutex mutex;
    std::condition_variable all_done;
    int left = kCount;
    std::map<platform::EchoOutcome::Status, int> seen;
    for (int i = 0; i < kCount; ++i) {
        bool const ipv6 = i % 4 == 3;
        char const* address = ipv6 ? "::1" : (i % 2 ? "127.0.0.2" : "127.0.0.1");
        echo->echo(*platform::parse_ip_literal(address), std::chrono::milliseconds(1500), [&, ipv6](platform::EchoOutcome o) {
            std::lock_guard lock(mutex);
            // Wine has no ICMPv6 echo at all (Icmp6CreateFile is a stub there).
            if (!ipv6 || o.status != platform::EchoOutcome::Status::NotPermitted)
                ++seen[o.status];
            if (--left == 0)
                all_done.notify_one();
        });
    }
    {
        std::unique_lock lock(mutex);
        all_done.wait(lock, [&] { return left == 0; });
    }
    EXPECT_EQ(seen[platform::EchoOutcome::Status::NotPermitted], 0);
    // IPv6 may be disabled on the machine; every IPv4 request is answered.
    EXPECT_GE(seen[platform::EchoOutcome::Status::Reply], kCount - kCount / 4);

    // A reply that comes after the request's time is up counts as lost, however soon.
    EXPECT_EQ(echo_and_wait(*echo, "127.0.0.1", std::chrono::milliseconds(0)).status, platform::EchoOutcome::Status::Lost);

    echo->stop();
    EXPECT_EQ(echo_and_wait(*echo, "127.0.0.1", std::chrono::milliseconds(1500)).status, platform::EchoOutcome::Status::Lost);
}

// A lookup the resolver could not take (too many waiting, or closing) says nothing of the
// site's address: the site is "busy", to be measured again, never "cannot be measured".
TEST(Latency, AFullLookupQueueIsBusyNotAVerdictOnTheAddress)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        bool began = false;
    };
    auto gate = std::make_shared<Gate>();
    SystemResolver resolver(
        [gate](std::string const&) {
            std::unique_lock lock(gate->mutex);
            gate->began = true;
            gate->opened.notify_all();
            gate->opened.wait(lock, [&] { return gate->open; });
            return std::optional<std::vector<platform::IpAddress>>();
        },
        1);
    std::vector<std::optional<ResolveFailure>> failures(SystemResolver::kMaxWaiting + 2);
    std::atomic<int> answered = 0;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        resolver.resolve("h" + std::to_string(i) + ".example", [&, i](Resolved r) {
            failures[i] = r ? std::nullopt : std::optional(r.error());
            ++answered;
        });
        if (i == 0) {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->began; });
        }
    }
    // The one running and the full queue wait; the last is turned away at once.
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(failures.back(), ResolveFailure::Busy);
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    EXPECT_TRUE(test::eventually([&] { return answered == static_cast<int>(failures.size()); }));
    EXPECT_EQ(failures.front(), ResolveFailure::NotFound);

    test::ScriptedProber prober;
    ThreadPool pool("test", 2);
    struct Turned final : Resolver {
        void resolve(std::string, ResolveDone done) override { done(std::unexpected(ResolveFailure::Busy)); }
    } turned;
    auto const result = wait_for(measure_site_address(LatencyServices{prober, turned, pool}, "eu.ping.example"));
    EXPECT_EQ(*result.unavailable, "busy");
}
