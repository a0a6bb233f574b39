/*
 * Reads files and takes their stamps through POSIX descriptors. Both readers open first and check
 * type and size on the open descriptor, so the checks apply to the very file that is read even if
 * its name is replaced meanwhile. The size from fstat is only a first guess: each reader goes on
 * to the real end and applies the limit again to what it got. FolderFiles keeps one folder
 * descriptor for its lifetime, and its listing and its reads both work relative to it.
 */
#include "platform/FileRead.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bkf::platform {

namespace {

// Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005. replace_file_contents
// builds its stamp by the same formula, and the two must stay alike for a written file to compare
// equal when it is read back.
FileStamp stamp_from(struct stat const& info)
{
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

std::expected<FileContent, SystemError> read_regular_file(std::filesystem::path const& path, std::size_t max_bytes)
{
    // O_NONBLOCK keeps a named pipe from blocking the open; it is checked away right after.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::unexpected(SystemError{"open", errno});
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(SystemError{"fstat", errno});
    if (S_ISDIR(info.st_mode))
        return std::unexpected(SystemError{"fstat", EISDIR});
    if (!S_ISREG(info.st_mode))
        return std::unexpected(SystemError{"fstat", EINVAL});
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return std::unexpected(SystemError{"fstat", EFBIG});
    FileContent out;
    out.stamp = stamp_from(info);
    // With a size of 10, the first read fills the 10 bytes, the buffer grows to 4106, and the next
    // read returns 0, which ends the loop. The last resize cuts the buffer back to 10.
    out.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == out.bytes.size()) {
            // The file may have grown since fstat; read at most one byte past the limit.
            if (out.bytes.size() > max_bytes)
                break;
            out.bytes.resize(out.bytes.size() + 4096);
        }
        ssize_t const n = ::read(fd.get(), out.bytes.data() + done, out.bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(SystemError{"read", errno});
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (done > max_bytes)
        return std::unexpected(SystemError{"read", EFBIG});
    out.bytes.resize(done);
    // Stamped again after the read; if this fstat fails, the stamp from before the read stays.
    if (::fstat(fd.get(), &info) == 0)
        out.stamp = stamp_from(info);
    return out;
}

// The members are initialised in the order they are declared, so errno is read straight after the
// open. It is kept because a later each_folder reports it, when errno itself may have changed.
FolderFiles::FolderFiles(std::filesystem::path folder)
    : m_folder(std::move(folder))
    , m_fd(::open(m_folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY))
    , m_open_error(m_fd < 0 ? errno : 0)
{
}

FolderFiles::~FolderFiles()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The duplicated descriptor shares its position with m_fd, so without the rewind a second call
// would start where the first one stopped.
std::expected<void, SystemError> FolderFiles::each_folder(std::function<void(std::string_view name)> const& visit)
{
    if (m_fd < 0)
        return std::unexpected(SystemError{"open", m_open_error});
    // The listing gets its own descriptor: closedir closes the one it was given.
    int const listing_fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0)
        return std::unexpected(SystemError{"fcntl", errno});
    DIR* const dir = ::fdopendir(listing_fd);
    if (!dir) {
        // Saved first, since close may change errno.
        int const error = errno;
        ::close(listing_fd);
        return std::unexpected(SystemError{"fdopendir", error});
    }
    ::rewinddir(dir);
    while (dirent const* entry = ::readdir(dir)) {
        char const* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool folder = entry->d_type == DT_DIR;
        // A link, or a file system that gives no type, needs a stat; flag 0 makes it follow links.
        // A dangling link fails the stat and is skipped.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info { };
            folder = ::fstatat(m_fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (folder)
            visit(name);
    }
    ::closedir(dir);
    return {};
}

std::optional<std::string_view> FolderFiles::read(std::string const& relative, std::size_t max_bytes)
{
    if (m_fd < 0)
        return std::nullopt;
    UniqueFd fd(::openat(m_fd, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return std::nullopt;
    // Room for one byte past the size, so one read usually sees the end, and never more than
    // one byte past the limit, so a file that grew is still refused.
    std::size_t const room = max_bytes + 1;
    // For a 10-byte file with a limit of 100, `want` is 11 and a read of 10 ends the loop. If the
    // file has grown, `want` doubles to 22, 44, 88 and then stops at 101.
    std::size_t want = std::min(room, static_cast<std::size_t>(info.st_size) + 1);
    // The buffer only grows, so its size says nothing about the current file; `want` bounds the
    // read and `done` the result.
    if (m_buffer.size() < want)
        m_buffer.resize(want);
    std::size_t done = 0;
    for (;;) {
        if (done == want) {
            if (want == room)
                break;
            want = std::min(room, want * 2);
            if (m_buffer.size() < want)
                m_buffer.resize(want);
        }
        ssize_t const n = ::read(fd.get(), m_buffer.data() + done, want - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
        // A regular file reads short only at its end.
        if (done < want)
            break;
    }
    if (done > max_bytes)
        return std::nullopt;
    return std::string_view(m_buffer.data(), done);
}

std::expected<std::optional<FileStamp>, SystemError> stamp_of(std::filesystem::path const& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) {
        // Only ENOENT counts as nothing there; a path that runs through a non-folder (ENOTDIR) is
        // an error.
        if (errno == ENOENT)
            return std::optional<FileStamp>();
        return std::unexpected(SystemError{"stat", errno});
    }
    return std::optional<FileStamp>(stamp_from(info));
}

}  // namespace bkf::platform
