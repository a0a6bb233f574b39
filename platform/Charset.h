#pragma once

#include "platform/SystemError.h"

#include <expected>
#include <string>
#include <string_view>

namespace bkf::platform {

// Converts text in the named character set to UTF-8 with the system's converters; a sequence
// that is not valid in that set becomes U+FFFD. Fails when the system knows no such set.
std::expected<std::string, SystemError> convert_to_utf8(std::string_view bytes, std::string const& charset);

}  // namespace bkf::platform
