// Requests in flight at once, through the command table, against a loopback service that
// answers every request after a fixed delay (one epoll thread, any number of connections):
// - 1,000 concurrent get_server_history against one such request (goal: within 1.2x), with the
//   launcher's peak thread count at 10, 100 and 1,000 in flight (goal: constant);
// - join_server while 200 requests hang (goal: answered within 50 ms).
// Prints lines in the form of bench/ratios.py. Everything stays on 127.0.0.1.

#include "app/commands/AppState.h"
#include "app/commands/CommandDispatcher.h"
#include "app/lib/Startup.h"
#include "platform/OpenFileLimit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// An HTTP/1.1 server that answers each request after `delay` (never, for paths containing
// "/hang"), on one epoll thread.
class DelayedServer {
public:
    // The socket is already listening when the constructor returns, so a client can connect at
    // once even if the server's thread has not run yet.
    explicit DelayedServer(std::chrono::milliseconds delay)
        : m_delay(delay)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, which lets the system choose a free one; getsockname below reads
        // back which it was, for origin().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4096);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        add(m_listener);
        add(m_wake);
        // Started last, when the descriptors that run() uses exist and are registered.
        m_thread = std::thread([this] { run(); });
    }
    // The flag is set before the eventfd is written, so the woken thread finds it. The descriptors
    // are closed only after the join, because run() uses them until it returns. Answers still
    // waiting in m_due are dropped.
    ~DelayedServer()
    {
        m_stop = true;
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
        for (auto& [fd, buffer] : m_buffers)
            ::close(fd);
        ::close(m_listener);
        ::close(m_epoll);
        ::close(m_wake);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Counts requests that will hang too, so a caller can tell when they have all arrived.
    int received() const { return m_received; }

private:
    // Level-triggered: a descriptor with unread data is reported again by the next epoll_wait.
    // That is why run() can make do with one recv for each event.
    void add(int fd)
    {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "bench-server");
        std::vector<epoll_event> events(1024);
        while (!m_stop) {
            // Sleeps until the first answer is due, but at most 100 ms. Rounding up matters: 0.4
            // ms left becomes 1, where rounding down would give 0 and make the loop spin. An
            // overdue answer gives a negative number, which is clamped to 0.
            int timeout = 100;
            if (!m_due.empty())
                timeout = static_cast<int>(std::clamp<long long>(
                    std::chrono::ceil<std::chrono::milliseconds>(m_due.begin()->first - Clock::now()).count(), 0, 100));
            int const n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), timeout);
            for (int i = 0; i < n; ++i) {
                int const fd = events[static_cast<std::size_t>(i)].data.fd;
                // Needs no reading, since only the destructor writes to it and the loop then ends
                // on m_stop.
                if (fd == m_wake)
                    continue;
                if (fd == m_listener) {
                    // One event can stand for many waiting connections, so they are accepted until
                    // the non-blocking listener has no more.
                    for (;;) {
                        int const client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (client < 0)
                            break;
                        // Creates the empty buffer, which also marks the connection as open: the
                        // sending step and the destructor go by the keys of this map.
                        m_buffers[client];
                        add(client);
                    }
                    continue;
                }
                char chunk[4096];
                ssize_t const got = ::recv(fd, chunk, sizeof chunk, 0);
                // Zero means that the peer has closed the connection. Erasing the buffer along
                // with the descriptor keeps the map to open connections.
                if (got <= 0) {
                    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    m_buffers.erase(fd);
                    continue;
                }
                std::string& buffer = m_buffers[fd];
                buffer.append(chunk, static_cast<std::size_t>(got));
                // A blank line ends a request, so only requests without a body are understood. One
                // read may bring several requests or part of one; an unfinished rest stays in the
                // buffer for the next read.
                for (auto end = buffer.find("\r\n\r\n"); end != std::string::npos; end = buffer.find("\r\n\r\n")) {
                    // The whole request head is searched. A hanging request is counted but gets no
                    // entry in m_due, so its connection stays open without an answer.
                    bool const hang = buffer.substr(0, end).find("/hang") != std::string::npos;
                    buffer.erase(0, end + 4);
                    ++m_received;
                    if (!hang)
                        m_due.emplace(Clock::now() + m_delay, fd);
                }
            }
            // Read once, so this pass sends what is due at this moment and then goes back to
            // reading sockets.
            auto const now = Clock::now();
            while (!m_due.empty() && m_due.begin()->first <= now) {
                int const fd = m_due.begin()->second;
                m_due.erase(m_due.begin());
                static std::string const body =
                    R"({"serverId":"bm_1","range":"24h","bucket":"1 hour","points":[{"t":1,"avg":2,"min":1,"max":3,"cap":64}]})";
                // The exact length together with keep-alive lets the client see where the answer
                // ends and use the connection again.
                std::string const response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    + std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
                // The client may have gone while its answer was waiting. MSG_NOSIGNAL turns a send
                // to a closed peer into an error instead of a SIGPIPE that would end the process.
                if (m_buffers.contains(fd))
                    (void)::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
            }
        }
    }

    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_epoll = -1;
    int m_wake = -1;
    int m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_received = 0;
    // Used by the server's thread alone until it has been joined, so it needs no lock; m_stop and
    // m_received are atomic because other threads touch them.
    std::map<int, std::string> m_buffers;
    std::multimap<Clock::time_point, int> m_due;
    std::thread m_thread;
};

// Counts this process's threads that belong to the launcher (not the benchmark's own).
int launcher_threads()
{
    // Goes by thread names: those of the server and the samplers start with "bench-" and are left
    // out. A new helper thread needs the same prefix, or it is counted as the launcher's.
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (!name.starts_with("bench-"))
            ++count;
    }
    return count;
}

// Samples from construction to destruction, every 5 ms or so, and keeps the highest count. A burst
// of threads shorter than that interval can go unseen.
class ThreadSampler {
public:
    ThreadSampler()
        : m_thread([this] {
            pthread_setname_np(pthread_self(), "bench-sampler");
            while (!m_stop) {
                // Reading and then storing is enough without a compare-and-swap, as no other
                // thread writes the peak.
                m_peak = std::max(m_peak.load(), launcher_threads());
                std::this_thread::sleep_for(5ms);
            }
        })
    {
    }
    ~ThreadSampler()
    {
        m_stop = true;
        m_thread.join();
    }
    int peak() const { return m_peak; }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_peak = 0;
    std::thread m_thread;
};

// Reports success without opening anything, so join_server can be timed without starting another
// program.
class NoOpener final : public bkf::UriOpener {
public:
    std::expected<void, std::string> open(std::string const&) override { return {}; }
};

// `commands` is made from `*state` and declared after it, so it is destroyed first.
struct Launcher {
    std::unique_ptr<bkf::AppState> state;
    std::unique_ptr<bkf::CommandDispatcher> commands;

    Launcher(std::string const& origin, std::filesystem::path const& dir)
    {
        // Set before the state is made, and overwritten by the next Launcher, so each one is set
        // up with the origin it was given.
        setenv("BKF_API_BASE_URL", origin.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        bkf::StartupOptions options;
        options.config_dir = dir / "config";
        options.machine_id = [] { return std::optional<std::string>(); };
        options.opener = std::make_shared<NoOpener>();
        auto created = bkf::setup_app_state(std::move(options));
        if (!created) {
            std::fprintf(stderr, "%s\n", created.error().text().c_str());
            std::exit(1);
        }
        state = std::move(*created);
        commands = std::make_unique<bkf::CommandDispatcher>(*state);
    }
};

// Sends `count` distinct history requests at once; the time until the last is answered.
double concurrent_history(Launcher& launcher, int count, int& failures, int first_id)
{
    // The callbacks hold references to these locals. That works because the function does not
    // return before the last callback has counted itself off.
    std::mutex mutex;
    std::condition_variable done;
    int left = count;
    auto const start = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::string const args = R"({"id":"bm_)" + std::to_string(first_id + i) + R"(","range":"oneDay"})";
        launcher.commands->dispatch_text("get_server_history", args, [&](bkf::CommandReply reply) {
            // Callbacks may arrive on different threads, so both counters change under the lock.
            // Notifying while it is held keeps the waiting thread from returning, and destroying
            // `done`, before notify_one has finished.
            std::lock_guard lock(mutex);
            if (reply.status != bkf::CommandReply::Status::Ok)
                ++failures;
            if (--left == 0)
                done.notify_one();
        });
    }
    std::unique_lock lock(mutex);
    // The predicate also covers answers that all came before the wait began, when no further
    // notification would follow.
    done.wait(lock, [&] { return left == 0; });
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// The two measurements have scopes of their own, so the first server and launcher are gone before
// the second pair is made. Failures of both add up, and a single one makes the exit code 1.
int main()
{
    // Each request in flight holds a connection; the service's end counts too.
    bkf::platform::raise_open_file_limit();

    // The process id keeps runs at the same time out of each other's files.
    auto const dir = std::filesystem::temp_directory_path() / ("bkf-bench-concurrency-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "run");
    int failures = 0;
    {
        // The long delay makes the ratio steady: against a single request of about 2,000 ms, the
        // goal of 1.2x leaves some 400 ms for handling all the others.
        DelayedServer server(2000ms);
        Launcher launcher(server.origin(), dir);
        ThreadSampler sampler;
        int next_id = 1;
        double const one = concurrent_history(launcher, 1, failures, next_id++);
        std::printf("%-34s %10.3f ms\n", "one get_server_history (2 s)", one);
        for (int count : {10, 100, 1000}) {
            // A new sampler for each round, so the printed peak belongs to that count alone.
            ThreadSampler during;
            double const all = concurrent_history(launcher, count, failures, next_id);
            // Moves past the ids just used: the rounds take 2 to 11, 12 to 111 and 112 to 1111, so
            // none asks again for a history already fetched.
            next_id += count;
            std::printf("%-34s %10.3f ms   %6.2fx one request   peak launcher threads %d\n",
                        (std::to_string(count) + " concurrent get_server_history").c_str(), all, all / one, during.peak());
        }
    }
    {
        // A service that never answers history requests: 200 of them hang while joins are timed.
        DelayedServer server(0ms);
        auto const hang_dir = dir / "hang";
        std::filesystem::create_directories(hang_dir / "run");
        // "/hang" becomes part of the base address, which is how the server knows the requests it
        // must leave unanswered.
        Launcher launcher(server.origin() + "/hang", hang_dir);
        // The callback captures nothing, so it can be called at any later time, even during the
        // shutdown.
        for (int i = 0; i < 200; ++i)
            launcher.commands->dispatch_text("get_server_history", R"({"id":"bm_)" + std::to_string(i) + R"(","range":"oneDay"})",
                                             [](bkf::CommandReply) {});
        // Timing starts only when all 200 requests have reached the server and are really hanging.
        while (server.received() < 200)
            std::this_thread::sleep_for(1ms);
        std::vector<double> joins;
        for (int i = 0; i < 21; ++i) {
            auto const start = Clock::now();
            auto reply = launcher.commands->dispatch_and_wait("join_server", R"({"id":"bm_1","name":"Bench"})");
            if (reply.status != bkf::CommandReply::Status::Ok)
                ++failures;
            joins.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        // Sorted for the two printed values: index 10 of the 21 is the exact median, and the last
        // is the slowest.
        std::ranges::sort(joins);
        std::printf("%-34s %10.3f ms   (slowest of 21: %.3f ms)\n", "join_server while 200 requests hang",
                    joins[joins.size() / 2], joins.back());
        // Stops the launcher while the requests are still unanswered. The server was made first,
        // so it outlives the launcher when the scope ends.
        launcher.state->stop();
    }
    std::filesystem::remove_all(dir);
    if (failures) {
        std::fprintf(stderr, "%d commands failed\n", failures);
        return 1;
    }
    return 0;
}
