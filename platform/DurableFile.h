#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace bkf::platform {

// Creates or truncates `path`, writes every byte (retrying interrupted writes) and forces the
// data to disk before returning.
std::expected<void, std::error_code> write_file_synced(std::filesystem::path const& path, std::string_view bytes);

// Renames `from` onto `to`, replacing it atomically, and makes the rename itself durable where
// the file system allows.
std::expected<void, std::error_code> replace_file(std::filesystem::path const& from, std::filesystem::path const& to);

}  // namespace bkf::platform
