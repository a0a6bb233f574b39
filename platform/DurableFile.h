#pragma once

#include "platform/FileRead.h"
#include "platform/SystemError.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace bkf::platform {

// Who may use the file that replaces the old one.
enum class NewFileMode {
    // The user alone reads and writes it.
    Private,
    // A program: everyone may read and run it, the user alone may change it.
    Executable,
};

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
                                                             std::string_view temporary_prefix,
                                                             NewFileMode mode = NewFileMode::Private);

}  // namespace bkf::platform
