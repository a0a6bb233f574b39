#pragma once

#include "platform/Icmp.h"
#include "platform/SystemError.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf::platform {

// The system resolver's addresses for a host name (port 0), in its order.
std::expected<std::vector<IpAddress>, SystemError> resolve_host(std::string const& host);

// Parses a plain IPv4 or IPv6 literal (no brackets, no port, no zone). Text with a NUL in it
// is no literal.
std::optional<IpAddress> parse_ip_literal(std::string_view text);

// The standard text form of an address.
std::string format_ip(IpAddress const& address);

}  // namespace bkf::platform
