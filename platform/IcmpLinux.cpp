#include "platform/Icmp.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/icmp6.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bkf::platform {

namespace {

double monotonic_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::uint16_t checksum(unsigned char const* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

class LinuxIcmpEcho final : public IcmpEcho {
public:
    LinuxIcmpEcho(int fd, bool ipv6, bool raw) : m_fd(fd), m_ipv6(ipv6), m_raw(raw)
    {
        m_identifier = static_cast<std::uint16_t>(::getpid() ^ reinterpret_cast<std::uintptr_t>(this));
    }
    ~LinuxIcmpEcho() override { ::close(m_fd); }

    std::optional<double> echo(IpAddress const& address, std::chrono::milliseconds timeout) override
    {
        if (address.is_v4() == m_ipv6)
            return std::nullopt;
        std::uint16_t const sequence = ++m_sequence;
        unsigned char packet[8] = {};
        packet[0] = m_ipv6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
        packet[4] = static_cast<unsigned char>(m_identifier >> 8);
        packet[5] = static_cast<unsigned char>(m_identifier);
        packet[6] = static_cast<unsigned char>(sequence >> 8);
        packet[7] = static_cast<unsigned char>(sequence);
        // Datagram sockets and raw ICMPv6 sockets have the kernel fill in the checksum.
        if (m_raw && !m_ipv6) {
            std::uint16_t const sum = checksum(packet, sizeof packet);
            packet[2] = static_cast<unsigned char>(sum >> 8);
            packet[3] = static_cast<unsigned char>(sum);
        }

        sockaddr_storage target{};
        socklen_t target_size = 0;
        if (m_ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&target);
            a->sin6_family = AF_INET6;
            a->sin6_addr = std::get<in6_addr>(address.value);
            target_size = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&target);
            a->sin_family = AF_INET;
            a->sin_addr = std::get<in_addr>(address.value);
            target_size = sizeof *a;
        }

        double const start = monotonic_ms();
        if (::sendto(m_fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&target), target_size) < 0)
            return std::nullopt;
        double const deadline = start + static_cast<double>(timeout.count());
        for (;;) {
            double const left = deadline - monotonic_ms();
            if (left <= 0)
                return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            int const ready = ::poll(&p, 1, static_cast<int>(left) + 1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::nullopt;
            unsigned char buffer[1500];
            sockaddr_storage from{};
            socklen_t from_size = sizeof from;
            ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return std::nullopt;
            }
            double const arrived = monotonic_ms();
            if (!same_source(from, address))
                continue;
            unsigned char const* icmp = buffer;
            if (m_raw && !m_ipv6) {
                std::size_t const header = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
                if (static_cast<std::size_t>(n) < header + 8)
                    continue;
                icmp += header;
                n -= static_cast<ssize_t>(header);
            }
            if (n < 8)
                continue;
            unsigned const reply_type = m_ipv6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY;
            std::uint16_t const id = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
            std::uint16_t const seq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
            // Datagram sockets only ever see their own identifier; raw sockets see every reply.
            if (icmp[0] != reply_type || seq != sequence || (m_raw && id != m_identifier))
                continue;
            return arrived - start;
        }
    }

private:
    static bool same_source(sockaddr_storage const& from, IpAddress const& address)
    {
        if (address.is_v4()) {
            auto const* a = reinterpret_cast<sockaddr_in const*>(&from);
            return a->sin_family == AF_INET && a->sin_addr.s_addr == std::get<in_addr>(address.value).s_addr;
        }
        auto const* a = reinterpret_cast<sockaddr_in6 const*>(&from);
        return a->sin6_family == AF_INET6 && std::memcmp(&a->sin6_addr, &std::get<in6_addr>(address.value), sizeof(in6_addr)) == 0;
    }

    int m_fd;
    bool m_ipv6;
    bool m_raw;
    std::uint16_t m_identifier = 0;
    std::uint16_t m_sequence = 0;
};

}  // namespace

std::unique_ptr<IcmpEcho> IcmpEcho::open(bool ipv6)
{
    int const family = ipv6 ? AF_INET6 : AF_INET;
    int const protocol = ipv6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
    bool raw = false;
    int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
        raw = true;
    }
    if (fd < 0)
        return nullptr;
    int ttl = 255;
    int tos = 0;
    if (ipv6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
    } else {
        ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    }
    return std::make_unique<LinuxIcmpEcho>(fd, ipv6, raw);
}

}  // namespace bkf::platform
