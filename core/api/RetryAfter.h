#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bkf {

// The delay of a Retry-After header in whole seconds. Only a plain unsigned decimal count
// (one leading "+" allowed, white space around it) that fits 64 bits is understood; an HTTP
// date, a negative or oversized number, or any byte outside visible ASCII gives no delay.
std::optional<std::uint64_t> parse_retry_after(std::string_view header_value);

}  // namespace bkf
