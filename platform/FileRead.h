#pragma once

#include "platform/SystemError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bkf::platform {

// What identifies one version of a file: another process that replaces or rewrites it
// changes the stamp.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(FileStamp const&) const = default;
};

struct FileContent {
    std::string bytes;
    FileStamp stamp;
};

// The bytes of a regular file of at most `max_bytes`, following links, and the stamp of what
// was read. Anything else fails: a missing file ("open", ENOENT), a folder ("fstat", EISDIR),
// a pipe or device that could block or never end ("fstat", EINVAL), a larger file (EFBIG), a
// read error.
std::expected<FileContent, SystemError> read_regular_file(std::filesystem::path const& path, std::size_t max_bytes);

// The same, for callers that only need the bytes.
std::optional<std::string> read_small_regular_file(std::filesystem::path const& path, std::size_t max_bytes);

// Reads many small regular files inside one folder, each opened relative to the folder (no
// path built per file) into one buffer kept between reads: what the addons scan needs for
// thousands of small files. The checks are those of read_regular_file.
class FolderFiles {
public:
    explicit FolderFiles(std::filesystem::path folder);
    ~FolderFiles();
    FolderFiles(FolderFiles const&) = delete;
    FolderFiles& operator=(FolderFiles const&) = delete;

    // Calls `visit` with the name of each folder inside (links followed), in listing order.
    // Entries that cannot be read are skipped, and a listing that fails part way ends there.
    // Fails only when the folder itself cannot be opened ("open", ENOENT or ENOTDIR when it
    // is not there or not a folder).
    std::expected<void, SystemError> each_folder(std::function<void(std::string_view name)> const& visit);

    // The bytes of the regular file at `relative` (links followed) of at most `max_bytes`, or
    // nothing. The view is valid until the next read.
    std::optional<std::string_view> read(std::string const& relative, std::size_t max_bytes);

private:
    std::filesystem::path m_folder;
    int m_fd = -1;
    int m_open_error = 0;
    std::string m_buffer;
};

// The stamp of what is at `path` now (links followed), or nothing when there is nothing there.
std::expected<std::optional<FileStamp>, SystemError> stamp_of(std::filesystem::path const& path);

}  // namespace bkf::platform
