#pragma once

#include <optional>
#include <string_view>

namespace bkf {

// True when the value, trimmed, is exactly "1", "yes" or "true" (lower case only).
bool debug_flag_from(std::optional<std::string_view> value);

// BKF_DEBUG, read from the environment each time it is asked for.
bool debug_enabled();

}  // namespace bkf
