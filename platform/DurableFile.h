#pragma once

#include "platform/FileRead.h"
#include "platform/SystemError.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace bkf::platform {

// Creates or truncates `path`, writes every byte (retrying interrupted writes) and forces the
// data to disk before returning.
std::expected<void, SystemError> write_file_synced(std::filesystem::path const& path, std::string_view bytes);

// Renames `from` onto `to`, replacing it atomically, and makes the rename itself durable where
// the file system allows.
std::expected<void, SystemError> replace_file(std::filesystem::path const& from, std::filesystem::path const& to);

struct ReplaceError {
    SystemError error;
    // The file whose writing failed: the temporary file or `path` itself.
    std::filesystem::path path;
};

// Replaces the file at `path` with `bytes` so that a reader sees the old file or the new one,
// never a mix, whoever else writes beside it: the bytes go to a temporary file of this call's
// own (its name starts with `temporary_prefix`; created exclusively, never through a link),
// reach the disk, and the file is renamed onto `path`. The stamp of the new file, or what
// failed; a temporary file is never left behind.
std::expected<FileStamp, ReplaceError> replace_file_contents(std::filesystem::path const& path, std::string_view bytes,
                                                             std::string_view temporary_prefix);

}  // namespace bkf::platform
