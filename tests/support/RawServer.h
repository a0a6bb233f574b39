#pragma once

// A bare TCP server on 127.0.0.1 for what an HTTP library will not do on purpose: closing a
// kept-alive connection without an answer, answering byte by byte. Each connection gets a
// thread; a script decides what happens to each request.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bkf::test {

class RawServer {
public:
    // The answer to the request-th request (from 0) on the connection-th connection (from 0);
    // nothing closes the connection without an answer.
    using Script = std::function<std::optional<std::string>(int connection, int request)>;

    explicit RawServer(Script script)
        : m_script(std::move(script))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 64);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_accepter = std::thread([this] { accept_loop(); });
    }
    ~RawServer()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_accepter.join();
        for (auto& t : m_connections)
            t.join();
        ::close(m_listener);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int requests() const { return m_requests; }

    static std::string response(int status, std::string const& body = "", std::string const& extra_headers = "")
    {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: keep-alive\r\n" + extra_headers + "\r\n" + body;
    }

private:
    void accept_loop()
    {
        for (int n = 0;; ++n) {
            int const fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || m_stopping) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, fd, n] { serve(fd, n); });
        }
    }

    void serve(int fd, int connection)
    {
        std::string buffer;
        for (int request = 0; !m_stopping;) {
            auto const end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                buffer.erase(0, end + 4);
                ++m_requests;
                auto answer = m_script(connection, request++);
                if (!answer)
                    break;
                ::send(fd, answer->data(), answer->size(), MSG_NOSIGNAL);
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char chunk[4096];
            ssize_t const n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_requests = 0;
    std::thread m_accepter;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

}  // namespace bkf::test
