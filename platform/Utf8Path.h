#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bkf::platform {

// A path named by UTF-8 text (an environment variable, a setting) and back. A plain
// std::string is read in the ANSI code page on Windows, which cannot name every folder.
inline std::filesystem::path path_from_utf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_of(std::filesystem::path const& path)
{
    auto const text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace bkf::platform
