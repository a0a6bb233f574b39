// A local stand-in for the Brackenfield web service: all seven endpoints over a generated,
// deterministic fleet, on 127.0.0.1 only. Every address it publishes lies in 127.0.0.0/8, which
// a launcher measures only for a service on its own machine: the demo shows live pings, and no
// packet leaves the machine.
//
// usage: bkf_demo_service [--port N] [--latency-ms N] [--failure-rate F] [--rate-limit-every N]
//                         [--no-status] [--servers N] [--log FILE] [--port-file FILE]

#include "core/json/Record.h"
#include "core/text/Utf8.h"
#include "tools/demo/Fleet.h"

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace bkf;

namespace {

// The defaults give a service without faults: zero turns delay, failures and rate limiting off,
// port 0 takes any free port, and an empty path writes no file.
struct Options {
    int port = 0;
    int latency_ms = 0;
    double failure_rate = 0;
    int rate_limit_every = 0;
    bool no_status = false;
    std::size_t servers = 2500;
    std::string log_path;
    std::string port_file;
};

// Borrowed from main, whose local server it points at; null until just before the service listens.
httplib::Server* g_server = nullptr;
// Set by SIGTERM or SIGINT: requests held by /__demo/hold are let go, so the service ends at once
// instead of waiting for them.
std::atomic<bool> g_stopping{false};

// The flag is stored before stop, since requests being held look only at the flag. Stopping the
// server makes listen_after_bind return in main.
void on_signal(int)
{
    g_stopping.store(true);
    if (g_server)
        g_server->stop();
}

std::int64_t now_unix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The message goes through to_json_string, which also supplies its quotes; the code is pasted in
// as it is, so it must need no escaping. Errors within the same second share a requestId.
std::string error_body(std::string const& code, std::string const& message)
{
    return R"({"error":{"code":")" + code + R"(","message":)" + json::to_json_string(message) + R"(,"requestId":"demo-)"
        + std::to_string(now_unix()) + "\"}}";
}

bool contains_folded(std::string const& haystack, std::string const& needle)
{
    return text::ascii_lower(haystack).find(text::ascii_lower(needle)) != std::string::npos;
}

// Answers from a fleet that is generated once and then only read, so workers use it without a
// lock. What changes while it runs is kept apart: the failure rate and request count are atomics,
// and the hold flag and population overrides have a mutex each. The installed handlers keep a
// pointer to this object, so it must outlive the server's use of them.
class Demo {
public:
    // The fleet is built from m_options, not from the parameter, which works because m_options is
    // declared, and so initialised, before m_fleet.
    Demo(Options const& options)
        : m_options(options)
        , m_failure_rate(options.failure_rate)
        , m_fleet(demo::generate_fleet(20261215, m_options.servers, now_unix()))
    {
    }

    DatasetMeta dataset() const
    {
        DatasetMeta d;
        // The age runs from 0 to 119 and starts again, as if a new snapshot were collected every
        // two minutes. 250 seconds after the start it is 250 % 120 = 10, so the snapshot is
        // reported as 10.5 seconds old and collected ten seconds ago.
        std::int64_t const age = (now_unix() - m_started) % 120;
        d.snapshotAgeSeconds = static_cast<double>(age) + 0.5;
        d.lastCollectionAt = iso(now_unix() - age);
        d.serverCount = m_fleet.servers.size();
        // The conditional picks one of the two counters itself, not a copy, and the increment
        // applies to it.
        for (auto const& s : m_fleet.servers)
            (s.detail.online ? d.onlineServerCount : d.offlineServerCount)++;
        return d;
    }

    void install(httplib::Server& http)
    {
        // This runs before a route is chosen, so the /__demo paths need no route of their own, and
        // holds, delays and failures reach every endpoint below, health included.
        http.set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) { return before(req, res); });
        http.Get("/v2/health", [](auto const&, auto& res) { res.set_content(R"({"status":"ok"})", "application/json"); });
        http.Get("/v2/status", [this](auto const&, auto& res) {
            if (m_options.no_status) {
                res.status = 404;
                res.set_content(error_body("not_found", "No such endpoint."), "application/json");
                return;
            }
            StatusReport report{"ok", dataset()};
            res.set_content(json::encode_json(report), "application/json");
        });
        // Routes are tried in the order they are registered. This one and /v2/servers/history must
        // come before the single-server pattern, which would match them too and take "ping-sites"
        // or "history" for a server id.
        http.Get("/v2/servers/ping-sites", [this](auto const&, auto& res) {
            PingSitesResponse body{iso(m_started), m_fleet.sites};
            res.set_content(json::encode_json(body), "application/json");
        });
        http.Get("/v2/servers/history", [this](auto const&, auto& res) {
            FleetNow now;
            for (auto const& s : m_fleet.servers) {
                if (!s.detail.online)
                    continue;
                ++now.onlineServers;
                now.players += s.detail.players;
                now.capacity += s.detail.maxPlayers;
                now.queue += s.detail.queue;
            }
            res.set_content(R"({"now":)" + json::encode_json(now) + R"(,"points":[]})", "application/json");
        });
        // The id pattern excludes slashes, so a path ending in /history after an id matches here
        // and not the single-server route.
        http.Get(R"(/v2/servers/([^/]+)/history)", [this](auto const& req, auto& res) {
            auto const* server = find(req.matches[1]);
            if (!server) {
                res.status = 404;
                res.set_content(error_body("server_not_found", "No server with this id."), "application/json");
                return;
            }
            res.set_content(json::encode_json(demo::history_for(*server, req.get_param_value("range"), now_unix())),
                            "application/json");
        });
        http.Get(R"(/v2/servers/([^/]+))", [this](auto const& req, auto& res) {
            auto const* server = find(req.matches[1]);
            if (!server) {
                res.status = 404;
                res.set_content(error_body("server_not_found", "No server with this id."), "application/json");
                return;
            }
            ServerDetailResponse body{dataset(), with_population(server->detail)};
            res.set_content(json::encode_json(body), "application/json");
        });
        http.Get("/v2/servers", [this](auto const& req, auto& res) { list(req, res); });
    }

private:
    // gmtime_r fills a tm of the caller's, so workers formatting times at once do not share a
    // buffer. iso(0) gives 1970-01-01T00:00:00Z, 20 characters, which fits the buffer with its
    // terminator.
    static std::string iso(std::int64_t unix)
    {
        std::time_t t = unix;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return buf;
    }

    // The /__demo controls are answered first, so they are never held, delayed, counted or failed
    // themselves. Other requests pass the hold, the count, the log, the delay, the rate limit and
    // the random failure in that order. Handled sends the response as filled in here; Unhandled
    // passes the request on to the routes.
    httplib::Server::HandlerResponse before(httplib::Request const& req, httplib::Response& res)
    {
        // Lets tests and people trying the interface switch failures on and off while it runs.
        if (req.path == "/__demo/failure") {
            // Replaces the rate given at the start. Without the parameter, or with text that is
            // not a number, the rate becomes 0 and failures stop.
            m_failure_rate = req.has_param("rate") ? std::atof(req.get_param_value("rate").c_str()) : 0.0;
            res.set_content("ok", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Sets a server's population, so a slot can free on a full server while it is watched.
        if (req.path == "/__demo/population") {
            auto const* server = find(req.get_param_value("id"));
            if (!server) {
                res.status = 404;
                return httplib::Server::HandlerResponse::Handled;
            }
            // A parameter left out falls back to the generated value, not to an earlier override:
            // players=10 followed by a call with only queue=2 puts the players back to the
            // generated count.
            auto count = [&](char const* name, std::uint32_t fallback) {
                return req.has_param(name)
                    ? static_cast<std::uint32_t>(std::strtoul(req.get_param_value(name).c_str(), nullptr, 10))
                    : fallback;
            };
            std::lock_guard lock(m_population_mutex);
            // Keyed by the fleet's own spelling of the id, not the request's, because
            // with_population looks it up by that.
            m_population[server->detail.id] = {count("players", server->detail.players), count("queue", server->detail.queue)};
            res.set_content("ok", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Holds every request of the service until released (or for ten minutes), so a test can
        // close the launcher with its requests in flight.
        if (req.path == "/__demo/hold") {
            {
                // Changed under the mutex the waiting requests use, so none can test the old value
                // and then miss the notification. Any value other than 1 releases them.
                std::lock_guard lock(m_hold_mutex);
                m_holding = req.get_param_value("on") == "1";
            }
            m_hold_changed.notify_all();
            res.set_content("ok", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        {
            std::unique_lock lock(m_hold_mutex);
            // The deadline is each request's own, counted from its arrival here. The wait is cut
            // into 100 ms slices because on_signal sets g_stopping without notifying anyone.
            auto const until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
            while (m_holding && !g_stopping.load() && std::chrono::steady_clock::now() < until)
                m_hold_changed.wait_for(lock, std::chrono::milliseconds(100));
        }
        // Each request gets a number of its own even when several arrive at once. Held requests
        // are numbered as they are let go.
        std::uint64_t const n = ++m_requests;
        if (!m_options.log_path.empty()) {
            // The lock keeps lines from mixing. The file is opened and closed for each line, so a
            // reader finds the request there before its answer is sent, even one refused further
            // down.
            std::lock_guard lock(m_log_mutex);
            std::ofstream(m_options.log_path, std::ios::app)
                << req.method << " " << req.target << " ua=" << req.get_header_value("User-Agent")
                << " id=" << req.get_header_value("X-Launcher-Install-Id") << "\n";
        }
        if (m_options.latency_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.latency_ms));
        // With a setting of 3, requests 3, 6 and 9 get the 429.
        if (m_options.rate_limit_every > 0 && n % static_cast<std::uint64_t>(m_options.rate_limit_every) == 0) {
            res.status = 429;
            res.set_header("Retry-After", "30");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The rate is read once, so a change in between cannot split the two tests. The generator
        // is not made for use by several threads, so it borrows the log mutex. Draws lie from 0 up
        // to but not including 1: a rate of 1 fails every request, 0.25 about one in four.
        if (double const rate = m_failure_rate; rate > 0) {
            std::lock_guard lock(m_log_mutex);
            if (std::uniform_real_distribution<double>(0, 1)(m_random) < rate) {
                res.status = 503;
                res.set_content(error_body("unavailable", "The demo service failed on purpose."), "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // Works on a copy, so an override changes the answer and leaves the fleet as generated.
    ServerDetail with_population(ServerDetail detail)
    {
        std::lock_guard lock(m_population_mutex);
        if (auto set = m_population.find(detail.id); set != m_population.end()) {
            detail.players = set->second.first;
            detail.queue = set->second.second;
        }
        return detail;
    }

    // Only the requested id is folded, so the fleet's ids must be in lower case to be found. The
    // pointer stays valid because the fleet does not change after construction.
    demo::DemoServer const* find(std::string const& id) const
    {
        std::string const lower = text::ascii_lower(id);
        for (auto const& s : m_fleet.servers)
            if (s.detail.id == lower)
                return &s;
        return nullptr;
    }

    // Three outcomes: absent means no filter, "true" asks for servers with the property, and any
    // other text, "1" included, asks for those without it.
    static std::optional<bool> flag(httplib::Request const& req, char const* name)
    {
        if (!req.has_param(name))
            return std::nullopt;
        return req.get_param_value(name) == "true";
    }

    void list(httplib::Request const& req, httplib::Response& res)
    {
        // Text that is no number, or one too large for stoul, makes it throw; the fallback is used
        // then, and the request still gets a page.
        auto number = [&](char const* name, std::uint32_t fallback) {
            try {
                return req.has_param(name) ? static_cast<std::uint32_t>(std::stoul(req.get_param_value(name))) : fallback;
            } catch (...) {
                return fallback;
            }
        };
        // The lower bound of 1 keeps page - 1 from wrapping round below.
        std::uint32_t const page = std::max<std::uint32_t>(1, number("page", 1));
        // perPage=0 becomes 1, which also keeps the page count from dividing by zero; 9999 becomes
        // 500.
        std::uint32_t const per_page = std::clamp<std::uint32_t>(number("perPage", 100), 1, 500);
        std::string const sort = req.has_param("sort") ? req.get_param_value("sort") : "players";
        std::string const search = req.get_param_value("search");
        std::string const region = req.get_param_value("region");
        std::string const platform = req.get_param_value("platform");
        auto const official = flag(req, "official"), has_mods = flag(req, "hasMods"), battleye = flag(req, "battleye"),
                   locked = flag(req, "locked");
        bool const include_offline = req.get_param_value("includeOffline") == "true";

        std::vector<demo::DemoServer const*> matches;
        for (auto const& s : m_fleet.servers) {
            auto const& d = s.detail;
            if (!include_offline && !d.online)
                continue;
            if (!search.empty() && !contains_folded(d.name, search) && !contains_folded(d.scenarioName, search))
                continue;
            if (!region.empty() && d.pingSiteId != region)
                continue;
            if (!platform.empty() && std::ranges::find(d.platforms, platform) == d.platforms.end())
                continue;
            // Each of these filters counts only when its parameter was given; the dereference is
            // reached only then.
            if ((official && d.official != *official) || (has_mods && (d.modCount > 0) != *has_mods)
                || (battleye && d.battlEye != *battleye) || (locked && d.passwordProtected != *locked))
                continue;
            matches.push_back(&s);
        }
        // The sort is stable and the matches start in fleet order, so ties fall the same way on
        // every request and successive pages neither repeat nor skip a server. Keys come from the
        // generated data, so a population override changes the numbers shown but not the position.
        auto by = [&](auto key) { std::ranges::stable_sort(matches, key); };
        if (sort == "name")
            by([](auto* a, auto* b) { return text::ascii_lower(a->detail.name) < text::ascii_lower(b->detail.name); });
        else if (sort == "newest")
            by([](auto* a, auto* b) { return a->first_seen_rank > b->first_seen_rank; });
        else if (sort == "lastSeen")
            by([](auto* a, auto* b) { return a->last_seen_rank > b->last_seen_rank; });
        else
            by([](auto* a, auto* b) { return a->detail.players > b->detail.players; });

        ServersPage body;
        body.meta.totalServers = static_cast<std::uint32_t>(matches.size());
        // Rounds up: 250 matches at 100 a page give (250 + 99) / 100 = 3 pages, and no matches
        // give 0.
        body.meta.totalPages = static_cast<std::uint32_t>((matches.size() + per_page - 1) / per_page);
        body.meta.currentPage = page;
        body.dataset = dataset();
        // Widened before multiplying, so a huge page number does not overflow 32 bits. Page 3 of
        // those 250 starts at 200 and shows 50 rows; a page past the end gives an empty list, not
        // an error.
        std::size_t const first = static_cast<std::size_t>(page - 1) * per_page;
        for (std::size_t i = first; i < matches.size() && i < first + per_page; ++i)
            body.data.push_back(with_population(matches[i]->detail).summary());
        body.meta.shownServers = static_cast<std::uint32_t>(body.data.size());
        res.set_content(json::encode_json(body), "application/json");
    }

    Options m_options;
    std::atomic<double> m_failure_rate;
    demo::Fleet m_fleet;
    std::int64_t m_started = now_unix();
    std::atomic<std::uint64_t> m_requests = 0;
    // Guards m_random as well as the log file.
    std::mutex m_log_mutex;
    std::mutex m_hold_mutex;
    std::condition_variable m_hold_changed;
    bool m_holding = false;
    std::mutex m_population_mutex;
    // Players and queue, in that order, by server id.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> m_population;
    std::mt19937 m_random{7};
};

}  // namespace

// The service's workers: a connection is served by an idle worker, or by a new one up to the
// bound. With a fixed few, requests held by /__demo/hold took every worker, and the request that
// lets them go was never served.
class GrowingWorkers final : public httplib::TaskQueue {
public:
    // At the bound no thread is added, and further jobs wait in the queue for a worker to finish.
    static constexpr std::size_t kMaxWorkers = 256;

    void enqueue(std::function<void()> job) override
    {
        // A worker that was notified but has not yet taken the lock still counts as idle, and its
        // job still counts as waiting, so the comparison below stays right. With 2 idle and 3 jobs
        // waiting, 3 > 2 starts a worker. A new one needs no notification, as it finds the queue
        // filled before it would sleep.
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Each job waiting is matched by an idle worker, or a new one.
        if (m_jobs.size() > m_idle && m_workers.size() < kMaxWorkers)
            m_workers.emplace_back([this] { work(); });
        else
            m_wake.notify_one();
    }

    void shutdown() override
    {
        {
            // Set under the lock so no worker can test the flag and then sleep through the
            // wake-up. The lock is released before joining, since the workers need it to finish.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& worker : m_workers)
            worker.join();
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            --m_idle;
            // Waking to an empty queue means the service is stopping. Jobs still queued are run
            // first, so shutdown drains the queue.
            if (m_jobs.empty())
                return;
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The job runs without the lock; otherwise one held request would block every other
            // worker and enqueue itself.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_workers;
    // Changed and read only under m_mutex, like the queue it is compared with.
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read a value as an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value for " << arg << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port")
            options.port = std::stoi(value());
        else if (arg == "--latency-ms")
            options.latency_ms = std::stoi(value());
        else if (arg == "--failure-rate")
            options.failure_rate = std::stod(value());
        else if (arg == "--rate-limit-every")
            options.rate_limit_every = std::stoi(value());
        else if (arg == "--no-status")
            options.no_status = true;
        else if (arg == "--servers")
            options.servers = static_cast<std::size_t>(std::stoul(value()));
        else if (arg == "--log")
            options.log_path = value();
        else if (arg == "--port-file")
            options.port_file = value();
        else {
            std::cerr << "usage: bkf_demo_service [--port N] [--latency-ms N] [--failure-rate F] [--rate-limit-every N] "
                         "[--no-status] [--servers N] [--log FILE] [--port-file FILE]\n";
            return 2;
        }
    }
    // Declared before the server, so it is destroyed after it and the handlers' pointer stays
    // good.
    Demo demo(options);
    httplib::Server server;
    server.new_task_queue = [] { return new GrowingWorkers(); };
    demo.install(server);
    // The listening socket is the one whose options are set before it is bound.
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        // Lets a fixed port be bound again while connections of an earlier run are still in
        // TIME_WAIT.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    // A failed bind to the requested port is turned into -1, so both ways of binding share the
    // check for port <= 0 below.
    int const port = options.port ? (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1)
                                  : server.bind_to_any_port("127.0.0.1");
    // The library listens with a backlog of 5: connections beyond it (requests held in a test,
    // and the one that lets them go) would wait for their SYN to be sent again, a second and more.
    if (listening >= 0)
        ::listen(listening, 1024);
    if (port <= 0) {
        std::cerr << "bkf_demo_service: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    if (!options.port_file.empty()) {
        // Written under another name and renamed once closed, so whoever waits for the port file
        // never reads half a number. The socket is listening by then, and a client that connects
        // at once waits in the backlog until it is served.
        std::ofstream out(options.port_file + ".tmp");
        out << port << "\n";
        out.close();
        std::rename((options.port_file + ".tmp").c_str(), options.port_file.c_str());
    }
    std::cout << "demo service listening on http://127.0.0.1:" << port << std::endl;
    // Set before the signal handlers are installed, so a signal they receive finds a server to
    // stop.
    g_server = &server;
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    // Blocks until on_signal stops the server.
    server.listen_after_bind();
    return 0;
}
