/*
 * Copies the IPv4 and IPv6 entries of a getaddrinfo list into the launcher's own address type,
 * skipping other families and leaving the list itself to the caller.
 */
#include "platform/AddressList.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#endif

#include <cstring>

namespace bkf::platform {

std::vector<IpAddress> addresses_of(addrinfo const* first)
{
    std::vector<IpAddress> out;
    for (addrinfo const* a = first; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            Ipv4Address v4;
            std::memcpy(v4.bytes.data(), &reinterpret_cast<sockaddr_in const*>(a->ai_addr)->sin_addr, 4);
            out.push_back({v4});
        } else if (a->ai_family == AF_INET6) {
            Ipv6Address v6;
            std::memcpy(v6.bytes.data(), &reinterpret_cast<sockaddr_in6 const*>(a->ai_addr)->sin6_addr, 16);
            out.push_back({v6});
        }
    }
    return out;
}

}  // namespace bkf::platform
