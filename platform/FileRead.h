#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace bkf::platform {

// The bytes of a regular file of at most `max_bytes`, following links. Anything else (a
// missing file, a folder, a pipe or device that could block, a larger file, a read error)
// yields nothing.
std::optional<std::string> read_small_regular_file(std::filesystem::path const& path, std::size_t max_bytes);

}  // namespace bkf::platform
