#pragma once

// An HTTP server on 127.0.0.1 with a free port, run on its own thread for one test.
// It records every request so tests can check what went over the wire.

#include <httplib.h>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bkf::test {

struct RecordedRequest {
    std::string path;
    std::string target;  // path plus the raw query text
    std::string user_agent;
    std::string install_id;
    bool has_install_id = false;
};

class LoopbackServer {
public:
    // `threads` answer requests at once; the launcher may have any number in flight.
    explicit LoopbackServer(std::size_t threads = 8)
    {
        m_server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
#ifdef _WIN32
        // Wine's WinHTTP keeps its pooled connections after its session has closed, and a
        // stopping server waits out the keep-alive time of each idle one.
        m_server.set_keep_alive_timeout(1);
#endif
        // Recorded before the handler runs, so a request is counted before its answer leaves.
        m_server.set_pre_routing_handler([this](httplib::Request const& req, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            RecordedRequest r;
            r.path = req.path;
            r.target = req.target;
            r.user_agent = req.get_header_value("User-Agent");
            r.has_install_id = req.has_header("X-Launcher-Install-Id");
            r.install_id = req.get_header_value("X-Launcher-Install-Id");
            m_requests.push_back(std::move(r));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The listening socket is the one whose options are set before it is bound.
        socket_t listening = INVALID_SOCKET;
        m_server.set_socket_options([&listening](socket_t sock) {
#ifndef _WIN32
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
            listening = sock;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The library listens with a backlog of 5: a burst of connections beyond it (a soak test
        // opens hundreds at once) would wait a second each for the SYN to be sent again.
        if (listening != INVALID_SOCKET)
            ::listen(listening, 1024);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~LoopbackServer()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    httplib::Server& http() { return m_server; }
    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::size_t count(std::string const& path) const
    {
        std::lock_guard lock(m_mutex);
        std::size_t n = 0;
        for (auto const& r : m_requests)
            n += r.path == path;
        return n;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};

}  // namespace bkf::test
