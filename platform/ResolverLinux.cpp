#include "platform/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>

namespace bkf::platform {

std::optional<std::vector<IpAddress>> resolve_host(std::string const& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host.c_str(), "0", &hints, &results) != 0)
        return std::nullopt;
    std::vector<IpAddress> out;
    for (addrinfo* a = results; a; a = a->ai_next) {
        if (a->ai_family == AF_INET)
            out.push_back({reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr});
        else if (a->ai_family == AF_INET6)
            out.push_back({reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr});
    }
    ::freeaddrinfo(results);
    return out;
}

std::optional<IpAddress> parse_ip_literal(std::string const& text)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return IpAddress{v4};
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return IpAddress{v6};
    return std::nullopt;
}

}  // namespace bkf::platform
