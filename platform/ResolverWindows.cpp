/*
 * Resolves host names and converts address literals through Winsock. resolve_host and
 * parse_ip_literal first ask winsock_ready, which starts Winsock on its first call. The list from
 * getaddrinfo then goes through addresses_of to become the returned vector.
 */
#include "platform/Resolver.h"

#include "platform/AddressList.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>

namespace bkf::platform {

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Winsock must be started once before its first call.
bool winsock_ready()
{
    // A static's initialiser runs once even when several threads arrive together. The result is
    // kept, so after a failed start each later call gets false as well.
    static bool const ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

}  // namespace

std::expected<std::vector<IpAddress>, SystemError> resolve_host(std::string const& host)
{
    if (!winsock_ready())
        return std::unexpected(SystemError{"WSAStartup", WSASYSNOTREADY});
    if (host.find('\0') != std::string::npos)
        return std::unexpected(SystemError{"getaddrinfo", WSAHOST_NOT_FOUND});
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* raw = nullptr;
    if (int const error = getaddrinfo(host.c_str(), "0", &hints, &raw); error != 0)
        return std::unexpected(SystemError{"getaddrinfo", error});
    // From here the list has an owner, so it is freed after addresses_of has read it, even if that
    // throws.
    std::unique_ptr<addrinfo, AddrInfoDeleter> results(raw);
    return addresses_of(results.get());
}

std::optional<IpAddress> parse_ip_literal(std::string_view text)
{
    // inet_pton would stop at a NUL and accept the text before it. When Winsock did not start, no
    // text counts as a literal.
    if (text.find('\0') != std::string_view::npos || text.size() > 64 || !winsock_ready())
        return std::nullopt;
    std::string const terminated(text);
    Ipv4Address v4;
    if (inet_pton(AF_INET, terminated.c_str(), v4.bytes.data()) == 1)
        return IpAddress{v4};
    // Text refused as IPv4 gets a second try: "::1" fails above and passes here.
    Ipv6Address v6;
    if (inet_pton(AF_INET6, terminated.c_str(), v6.bytes.data()) == 1)
        return IpAddress{v6};
    return std::nullopt;
}

std::string format_ip(IpAddress const& address)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (auto const* v4 = std::get_if<Ipv4Address>(&address.value))
        inet_ntop(AF_INET, v4->bytes.data(), buffer, sizeof buffer);
    else
        inet_ntop(AF_INET6, std::get<Ipv6Address>(address.value).bytes.data(), buffer, sizeof buffer);
    return buffer;
}

}  // namespace bkf::platform
