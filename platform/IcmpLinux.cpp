/*
 * Sends ICMP echo requests and matches the replies to them on one worker thread built around poll.
 * echo() queues a request under the mutex, starts the thread on first use and signals an eventfd;
 * the thread takes the queue, sends through one non-blocking socket per address family and files
 * each request by sequence number and by deadline. A reply, a passed deadline or stop() takes the
 * request out again and calls its callback. The mutex guards the queue and the stop flag and is
 * not held during callbacks; sockets and per-family state belong to the worker alone and need no
 * lock.
 */
#include "platform/Icmp.h"

#include "platform/ThreadName.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bkf::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Done = std::move_only_function<void(EchoOutcome)>;

// Adds the data up as big-endian 16-bit words, folds the carries back in and inverts the result.
// The checksum field must still be zero. For 08 00 00 00 12 34 00 01 the sum is 0x1A35 and the
// result 0xE5CA.
std::uint16_t checksum(unsigned char const* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    // One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// One ICMP socket of a family: a datagram socket where the system allows unprivileged echo
// (net.ipv4.ping_group_range), else a raw socket (CAP_NET_RAW).
struct EchoSocket {
    UniqueFd fd;
    // Decides whether send() computes the IPv4 checksum, and whether receive() skips an IPv4
    // header and compares identifiers.
    bool raw = false;

    static std::expected<EchoSocket, SystemError> open(bool ipv6)
    {
        int const family = ipv6 ? AF_INET6 : AF_INET;
        int const protocol = ipv6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
        EchoSocket s;
        s.fd.reset(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
        if (!s.fd) {
            s.fd.reset(::socket(family, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
            s.raw = true;
        }
        // errno comes from the raw attempt here; the reason the datagram socket was refused is
        // gone.
        if (!s.fd)
            return std::unexpected(SystemError{"socket", errno});
        int ttl = 255;
        int tos = 0;
        if (ipv6) {
            ::setsockopt(s.fd.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
            ::setsockopt(s.fd.get(), IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
            if (s.raw) {
                // A raw ICMPv6 socket would otherwise see every neighbour discovery packet.
                icmp6_filter filter;
                ICMP6_FILTER_SETBLOCKALL(&filter);
                ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
                ::setsockopt(s.fd.get(), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
            }
        } else {
            ::setsockopt(s.fd.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
            ::setsockopt(s.fd.get(), IPPROTO_IP, IP_TOS, &tos, sizeof tos);
        }
        return s;
    }
};

// A request not yet sent. It keeps its callback until send() has dealt with it, so it can be tried
// again.
struct Request {
    IpAddress address;
    std::chrono::milliseconds timeout;
    Done done;
};

struct InFlight {
    IpAddress address;
    Clock::time_point sent;
    // Lets a reply remove its deadline without a search; multimap iterators stay valid while other
    // entries come and go.
    std::multimap<Clock::time_point, std::uint16_t>::iterator deadline;
    Done done;
};

class LinuxIcmpEcho final : public IcmpEcho {
public:
    LinuxIcmpEcho()
        : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // Cut to the 16 bits of the ICMP field: process 70000 uses 4464.
        m_identifier = static_cast<std::uint16_t>(::getpid());
    }
    ~LinuxIcmpEcho() override { stop(); }

    void echo(IpAddress const& address, std::chrono::milliseconds timeout, Done done) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_stopping) {
                m_incoming.push_back(Request{address, timeout, std::move(done)});
                // A moved-from function has no specified state, so it is cleared by hand; still
                // set below, it means the request was not queued.
                done = nullptr;
                // Checked under the mutex, so two callers cannot both start the thread.
                if (!m_thread.joinable())
                    m_thread = std::thread([this] { run(); });
            }
        }
        if (done) {
            // After stop() the callback runs on the caller's thread, before echo() returns.
            done(EchoOutcome{EchoOutcome::Status::Lost, 0});
            return;
        }
        wake();
    }

    // The first call does the work and later ones return at once. It joins the worker, so a
    // callback running there must not be that first caller.
    void stop() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_stopping = true;
        }
        wake();
        if (m_thread.joinable())
            m_thread.join();
        // Requests handed over while the loop was ending.
        std::vector<Request> left;
        {
            std::lock_guard lock(m_mutex);
            left.swap(m_incoming);
        }
        for (auto& request : left)
            request.done(EchoOutcome{EchoOutcome::Status::Lost, 0});
    }

private:
    // One family's socket and what waits on it. Sequence numbers tell the requests in flight
    // apart; the kernel fills in the identifier of a datagram socket on its own.
    struct Family {
        bool ipv6 = false;
        std::optional<EchoSocket> socket;
        std::uint16_t next_sequence = 0;
        // Keyed by sequence number. Each entry has exactly one partner in the deadlines, and both
        // are added and removed together.
        std::map<std::uint16_t, InFlight> in_flight;
        // The requests in flight by deadline, earliest first.
        std::multimap<Clock::time_point, std::uint16_t> deadlines;
        // Requests that found the socket's send buffer full, or no free sequence number.
        std::deque<Request> waiting;
    };

    void wake()
    {
        // The eventfd adds writes up, so several wakes merge into one, and a wake sent before the
        // thread reaches poll is not lost.
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wake.get(), &one, sizeof one);
    }

    static void finish(Done& done, EchoOutcome::Status status, double round_trip = 0,
                       std::optional<SystemError> error = std::nullopt)
    {
        done(EchoOutcome{status, round_trip, error});
    }

    // Sends one request; false when it has to wait (the socket's buffer is full).
    bool send(Family& f, Request& request)
    {
        // Opened by the family's first request. A failure is not remembered, so the next request
        // tries again; true here means the request is finished with, not that it was sent.
        if (!f.socket) {
            auto opened = EchoSocket::open(f.ipv6);
            if (!opened) {
                finish(request.done, EchoOutcome::Status::NotPermitted, 0, opened.error());
                return true;
            }
            f.socket = std::move(*opened);
        }
        // Leaves at least one of the 65536 numbers free, without which the search below would
        // never end. The search wraps from 65535 to 0.
        if (f.in_flight.size() >= 0xFFFF)
            return false;
        std::uint16_t sequence = f.next_sequence;
        while (f.in_flight.contains(sequence))
            ++sequence;
        f.next_sequence = static_cast<std::uint16_t>(sequence + 1);

        unsigned char packet[8] = {};
        // The type comes first; the code stays 0. Identifier and sequence go in high byte first:
        // sequence 258 is written as 1, 2.
        packet[0] = f.ipv6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
        packet[4] = static_cast<unsigned char>(m_identifier >> 8);
        packet[5] = static_cast<unsigned char>(m_identifier);
        packet[6] = static_cast<unsigned char>(sequence >> 8);
        packet[7] = static_cast<unsigned char>(sequence);
        // Datagram sockets and raw ICMPv6 sockets have the kernel fill in the checksum.
        if (f.socket->raw && !f.ipv6) {
            std::uint16_t const sum = checksum(packet, sizeof packet);
            packet[2] = static_cast<unsigned char>(sum >> 8);
            packet[3] = static_cast<unsigned char>(sum);
        }
        sockaddr_storage target{};
        socklen_t target_size = 0;
        if (f.ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&target);
            a->sin6_family = AF_INET6;
            std::memcpy(&a->sin6_addr, std::get<Ipv6Address>(request.address.value).bytes.data(), 16);
            target_size = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&target);
            a->sin_family = AF_INET;
            std::memcpy(&a->sin_addr, std::get<Ipv4Address>(request.address.value).bytes.data(), 4);
            target_size = sizeof *a;
        }
        // Taken before the call, so time spent in sendto counts towards both the round trip and
        // the time-out.
        auto const sent = Clock::now();
        for (;;) {
            if (::sendto(f.socket->fd.get(), packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&target), target_size) >= 0)
                break;
            if (errno == EINTR)
                continue;
            // The callback has not been moved out yet, so the caller can keep the request and send
            // it later.
            if (errno == EAGAIN || errno == ENOBUFS)
                return false;
            finish(request.done, EchoOutcome::Status::Lost, 0, SystemError{"sendto", errno});
            return true;
        }
        // The deadline goes in first because the in-flight entry stores its iterator.
        auto const deadline = f.deadlines.emplace(sent + request.timeout, sequence);
        f.in_flight.emplace(sequence, InFlight{request.address, sent, deadline, std::move(request.done)});
        return true;
    }

    void send_waiting(Family& f)
    {
        while (!f.waiting.empty()) {
            // Stops at the first request that has to wait and leaves it in front, which keeps the
            // order of sending.
            if (!send(f, f.waiting.front()))
                return;
            f.waiting.pop_front();
        }
    }

    // Guards against a matching sequence number from another host. Only family and address bytes
    // are compared, not the IPv6 scope.
    static bool same_source(sockaddr_storage const& from, IpAddress const& address)
    {
        if (auto const* v4 = std::get_if<Ipv4Address>(&address.value)) {
            auto const* a = reinterpret_cast<sockaddr_in const*>(&from);
            return a->sin_family == AF_INET && std::memcmp(&a->sin_addr, v4->bytes.data(), 4) == 0;
        }
        auto const* a = reinterpret_cast<sockaddr_in6 const*>(&from);
        return a->sin6_family == AF_INET6
            && std::memcmp(&a->sin6_addr, std::get<Ipv6Address>(address.value).bytes.data(), 16) == 0;
    }

    void receive(Family& f)
    {
        for (;;) {
            unsigned char buffer[1500];
            sockaddr_storage from{};
            socklen_t from_size = sizeof from;
            ssize_t n = ::recvfrom(f.socket->fd.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Usually EAGAIN: the socket has been read empty.
                return;
            }
            auto const arrived = Clock::now();
            unsigned char const* icmp = buffer;
            if (f.socket->raw && !f.ipv6) {
                // Raw IPv4 sockets deliver the IP header too, its length given in 32-bit words by
                // the low four bits: 0x45 means 5 words, 20 bytes, so the packet needs at least
                // 28.
                std::size_t const header = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
                if (static_cast<std::size_t>(n) < header + 8)
                    continue;
                icmp += header;
                n -= static_cast<ssize_t>(header);
            }
            if (n < 8)
                continue;
            unsigned const reply_type = f.ipv6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY;
            auto const id = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
            auto const sequence = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
            // Datagram sockets only ever see their own identifier; raw sockets see every reply.
            if (icmp[0] != reply_type || (f.socket->raw && id != m_identifier))
                continue;
            // Duplicates and replies to requests that have already expired find no entry here and
            // are dropped.
            auto const it = f.in_flight.find(sequence);
            if (it == f.in_flight.end() || !same_source(from, it->second.address))
                continue;
            InFlight request = std::move(it->second);
            f.in_flight.erase(it);
            // Copied before the erase, which invalidates the iterator.
            auto const deadline = request.deadline->first;
            f.deadlines.erase(request.deadline);
            // The deadline may have passed without expire() having run yet: with a time-out of
            // 1000 ms, a reply read after 1003 ms is lost.
            if (arrived > deadline) {
                finish(request.done, EchoOutcome::Status::Lost);
            } else {
                finish(request.done, EchoOutcome::Status::Reply,
                       std::chrono::duration<double, std::milli>(arrived - request.sent).count());
            }
        }
    }

    static void expire(Family& f, Clock::time_point now)
    {
        // Strictly earlier, to agree with receive(), where a reply exactly at the deadline still
        // counts.
        while (!f.deadlines.empty() && f.deadlines.begin()->first < now) {
            auto const sequence = f.deadlines.begin()->second;
            f.deadlines.erase(f.deadlines.begin());
            // Found without a check, since a deadline never outlives its request. Both entries are
            // gone before the callback runs.
            auto const it = f.in_flight.find(sequence);
            auto done = std::move(it->second.done);
            f.in_flight.erase(it);
            finish(done, EchoOutcome::Status::Lost);
        }
    }

    void run()
    {
        set_current_thread_name("bkf-ping");
        Family families[2];
        families[1].ipv6 = true;
        for (;;) {
            std::vector<Request> incoming;
            bool stopping = false;
            {
                // Queue and flag are read under one lock, so a request accepted before the stop is
                // in this batch or an earlier one.
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
                stopping = m_stopping;
            }
            if (stopping) {
                for (auto& f : families) {
                    for (auto& [sequence, request] : f.in_flight)
                        finish(request.done, EchoOutcome::Status::Lost);
                    for (auto& request : f.waiting)
                        finish(request.done, EchoOutcome::Status::Lost);
                }
                for (auto& request : incoming)
                    finish(request.done, EchoOutcome::Status::Lost);
                return;
            }
            // New requests join the end of the waiting queue, behind those that could not be sent
            // before.
            for (auto& request : incoming)
                families[request.address.is_v4() ? 0 : 1].waiting.push_back(std::move(request));
            for (auto& f : families)
                send_waiting(f);

            // poll ignores negative descriptors, so a family without a socket needs no special
            // case.
            pollfd fds[3] = {{m_wake.get(), POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
            auto next = Clock::now() + std::chrono::seconds(10);
            for (int i = 0; i < 2; ++i) {
                Family const& f = families[i];
                if (!f.socket)
                    continue;
                fds[i + 1].fd = f.socket->fd.get();
                // Write readiness is asked for only while something waits; an idle socket is
                // nearly always writable and would end each poll at once.
                fds[i + 1].events = static_cast<short>(POLLIN | (f.waiting.empty() ? 0 : POLLOUT));
                if (!f.deadlines.empty())
                    next = std::min(next, f.deadlines.begin()->first);
            }
            // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the deadline. The
            // clamp turns a deadline already past into 0; a negative time-out would wait without
            // end.
            auto const wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            int const ready = ::poll(fds, 3, static_cast<int>(std::clamp<long long>(wait, 0, 10000)));
            if (ready < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                // Reading sets the counter back to zero; otherwise the next poll would return
                // immediately.
                [[maybe_unused]] auto n = ::read(m_wake.get(), &count, sizeof count);
            }
            // Replies are read before deadlines are checked, so one already in the socket is
            // judged by receive() first.
            for (int i = 0; i < 2; ++i) {
                if (families[i].socket && (fds[i + 1].revents & POLLIN))
                    receive(families[i]);
            }
            auto const now = Clock::now();
            for (auto& f : families)
                expire(f, now);
        }
    }

    UniqueFd m_wake;
    std::uint16_t m_identifier = 0;
    std::mutex m_mutex;
    // Filled by echo() and emptied by the worker in one swap, under m_mutex.
    std::vector<Request> m_incoming;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace

std::shared_ptr<IcmpEcho> IcmpEcho::create() { return std::make_shared<LinuxIcmpEcho>(); }

}  // namespace bkf::platform
