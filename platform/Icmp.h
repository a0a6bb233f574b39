#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "platform/SystemError.h"

namespace bkf::platform {

struct Ipv4Address {
    std::array<std::uint8_t, 4> bytes{};
    bool operator==(Ipv4Address const&) const = default;
};

struct Ipv6Address {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(Ipv6Address const&) const = default;
};

struct IpAddress {
    std::variant<Ipv4Address, Ipv6Address> value;
    bool is_v4() const { return std::holds_alternative<Ipv4Address>(value); }
    bool operator==(IpAddress const&) const = default;
};

struct EchoOutcome {
    enum class Status { Reply, Lost, NotPermitted };
    Status status = Status::Lost;
    // The round-trip time of a reply, in milliseconds.
    double round_trip_ms = 0;
    // What the system refused, when the request could not be sent at all.
    std::optional<SystemError> error;
};

// ICMP echo requests over the operating system's own facility, without a thread per request:
// every request in flight waits on one socket per address family (a datagram ICMP socket
// where the system allows it, else a raw socket, on Linux; the IP Helper API on Windows).
class IcmpEcho {
public:
    static std::shared_ptr<IcmpEcho> create();
    virtual ~IcmpEcho() = default;

    // Sends one echo request with an empty payload, TTL 255 and type of service 0. `done` is
    // called exactly once, from the facility's own thread: with the round-trip time, as lost
    // (no reply in time, refused, not sent), or as not permitted when the system offers no
    // echo socket for the address's family.
    virtual void echo(IpAddress const& address, std::chrono::milliseconds timeout,
                      std::move_only_function<void(EchoOutcome)> done) = 0;
    // Ends every request in flight as lost; later requests end at once.
    virtual void stop() = 0;
};

}  // namespace bkf::platform
