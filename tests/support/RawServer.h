/*
 * Listens on a loopback port chosen by the system and hands each request head it receives to a
 * script, which returns the raw bytes to send back or nothing to hang up. The constructor binds,
 * learns the port and starts an accept thread; that thread starts one more per connection, which
 * gathers bytes and cuts them at blank lines. The stop flag and the request count are atomics
 * shared between these threads. Destruction raises the flag, wakes and joins the accept thread,
 * then joins the connection threads.
 */
#pragma once

// A bare TCP server on 127.0.0.1 for what an HTTP library will not do on purpose: closing a
// kept-alive connection without an answer, answering byte by byte. Each connection gets a
// thread; a script decides what happens to each request.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bkf::test {

#ifdef _WIN32
using RawSocket = SOCKET;
inline constexpr RawSocket kNoRawSocket = INVALID_SOCKET;
#else
using RawSocket = int;
inline constexpr RawSocket kNoRawSocket = -1;
#endif

class RawServer {
public:
    // The answer to the request-th request (from 0) on the connection-th connection (from 0);
    // nothing closes the connection without an answer.
    using Script = std::function<std::optional<std::string>(int connection, int request)>;

    // The script runs on the connection threads with no lock held, so one that keeps state across
    // connections must guard it itself.
    explicit RawServer(Script script)
        : m_script(std::move(script))
    {
#ifdef _WIN32
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
#else
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 64);
        // The address was bound with port 0, so the real port is known only once it is read back
        // here.
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_accepter = std::thread([this] { accept_loop(); });
    }
    ~RawServer()
    {
        // Raised before the listener is ended, so the accept thread finds it set when it wakes. An
        // idle connection thread sees it when its 100 ms poll runs out.
        m_stopping = true;
#ifdef _WIN32
        // Only closing a listening socket ends a wait in accept there.
        ::closesocket(m_listener);
        m_accepter.join();
        for (auto& t : m_connections)
            t.join();
        WSACleanup();
#else
        ::shutdown(m_listener, SHUT_RDWR);
        // Once this thread has ended nothing adds to m_connections, so the loop below walks it
        // without the lock.
        m_accepter.join();
        for (auto& t : m_connections)
            t.join();
        ::close(m_listener);
#endif
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int requests() const { return m_requests; }

    static std::string response(int status, std::string const& body = "", std::string const& extra_headers = "")
    {
        // Each extra header must end in \r\n itself, because the blank line follows directly.
        // response(200, "hi") gives a "200 X" status line, Content-Length: 2, Connection:
        // keep-alive, a blank line and "hi".
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: keep-alive\r\n" + extra_headers + "\r\n" + body;
    }

private:
    void accept_loop()
    {
        for (int n = 0;; ++n) {
#ifdef _WIN32
            RawSocket const fd = ::accept(m_listener, nullptr, nullptr);
#else
            RawSocket const fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
            // A connection accepted while stopping has no thread to own its socket, so it is
            // closed here.
            if (fd == kNoRawSocket || m_stopping) {
                if (fd != kNoRawSocket)
                    close_socket(fd);
                return;
            }
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, fd, n] { serve(fd, n); });
        }
    }

    static void close_socket(RawSocket fd)
    {
#ifdef _WIN32
        ::closesocket(fd);
#else
        ::close(fd);
#endif
    }

    void serve(RawSocket fd, int connection)
    {
        // Bytes past the end of one request stay here for the next, so requests sent back to back
        // are answered in order.
        std::string buffer;
        for (int request = 0; !m_stopping;) {
            auto const end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                // A request is taken to end at its blank line, so clients must send requests
                // without a body.
                buffer.erase(0, end + 4);
                ++m_requests;
                auto answer = m_script(connection, request++);
                if (!answer)
                    break;
#ifdef _WIN32
                ::send(fd, answer->data(), static_cast<int>(answer->size()), 0);
#else
                ::send(fd, answer->data(), answer->size(), MSG_NOSIGNAL);
#endif
                continue;
            }
            // The short timeout brings the loop back to its test of m_stopping even when the
            // client stays silent.
            pollfd p{fd, POLLIN, 0};
#ifdef _WIN32
            if (::WSAPoll(&p, 1, 100) <= 0)
                continue;
#else
            if (::poll(&p, 1, 100) <= 0)
                continue;
#endif
            char chunk[4096];
            auto const n = ::recv(fd, chunk, sizeof chunk, 0);
            // Zero means the client closed its side, a negative value an error; both end the
            // connection.
            if (n <= 0)
                break;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        close_socket(fd);
    }

    Script m_script;
    RawSocket m_listener = kNoRawSocket;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_requests = 0;
    std::thread m_accepter;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

}  // namespace bkf::test
