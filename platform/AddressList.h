#pragma once

// What both systems' resolvers share: the addresses of a getaddrinfo result.

#include "platform/Resolver.h"

#include <vector>

struct addrinfo;

namespace bkf::platform {

// The IPv4 and IPv6 addresses of `first` and the entries after it, in their order.
std::vector<IpAddress> addresses_of(addrinfo const* first);

}  // namespace bkf::platform
