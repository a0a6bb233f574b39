#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bkf::platform {

// Windows speaks UTF-16 and the launcher UTF-8; these convert between the two.

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring to_wide(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);
// UTF-16 to UTF-8, or nothing when the text holds an unpaired surrogate (a file name that no
// UTF-8 text can name).
std::optional<std::string> to_utf8_exactly(std::wstring_view wide);

}  // namespace bkf::platform
