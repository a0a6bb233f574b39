#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <variant>

namespace bkf::platform {

struct IpAddress {
    std::variant<in_addr, in6_addr> value;
    bool is_v4() const { return std::holds_alternative<in_addr>(value); }
};

// ICMP echo over the operating system's own facility: a datagram ICMP socket where the system
// allows it, else a raw socket, on Linux; the IP Helper API on Windows.
class IcmpEcho {
public:
    // Nothing when the system permits neither kind of socket for the family.
    static std::unique_ptr<IcmpEcho> open(bool ipv6);
    virtual ~IcmpEcho() = default;

    // Sends one echo request with an empty payload and TTL 255 and waits for its reply: the
    // round-trip time in milliseconds, or nothing when it was lost, refused or timed out.
    virtual std::optional<double> echo(IpAddress const& address, std::chrono::milliseconds timeout) = 0;
};

}  // namespace bkf::platform
