/*
 * Replaces a file's whole content so that a reader finds either the old bytes or the new ones. The
 * bytes go to a temporary file, which is synced and closed before it is renamed over the target;
 * the folder is synced last. A failure up to and including the rename removes the temporary file
 * and leaves the target as it was.
 */
#include "platform/DurableFile.h"

#include "platform/Random.h"
#include "platform/UniqueFd.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bkf::platform {

namespace {

// One write may take only part of the bytes, so the loop goes on from `done`: of 10 bytes with 4
// taken, the next call offers the last 6. Empty input makes no call and succeeds.
std::expected<void, SystemError> write_all(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(SystemError{"write", errno});
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Sync the folder so a new name survives a power cut. Some file systems refuse to sync a
// folder; the rename has happened all the same.
void sync_folder(std::filesystem::path const& file)
{
    std::filesystem::path const folder = file.parent_path();
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

}  // namespace

std::expected<FileStamp, ReplaceError> replace_file_contents(std::filesystem::path const& path, std::string_view bytes,
                                                             std::string_view temporary_prefix, NewFileMode mode)
{
    std::array<std::byte, 8> random{};
    if (auto filled = fill_random(random); !filled)
        return std::unexpected(ReplaceError{filled.error(), path});
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "-%d-%02x%02x%02x%02x%02x%02x%02x%02x", static_cast<int>(::getpid()),
                  static_cast<unsigned>(random[0]), static_cast<unsigned>(random[1]), static_cast<unsigned>(random[2]),
                  static_cast<unsigned>(random[3]), static_cast<unsigned>(random[4]), static_cast<unsigned>(random[5]),
                  static_cast<unsigned>(random[6]), static_cast<unsigned>(random[7]));
    // In the target's own folder, because rename cannot cross file systems.
    std::filesystem::path temporary = path.parent_path() / (std::string(temporary_prefix) + suffix);

    // O_EXCL refuses a name that already exists, so no other file is overwritten here or unlinked
    // later.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(ReplaceError{SystemError{"open", errno}, temporary});
    // The caller builds the error, and so reads errno, before the unlink can change it.
    auto fail = [&](SystemError error, std::filesystem::path const& which) {
        ::unlink(temporary.c_str());
        return std::unexpected(ReplaceError{error, which});
    };
    if (auto written = write_all(fd.get(), bytes); !written)
        return fail(written.error(), temporary);
    // Set on the descriptor, so the mode is exactly this one whatever the umask says.
    if (mode == NewFileMode::Executable && ::fchmod(fd.get(), 0755) != 0)
        return fail(SystemError{"fchmod", errno}, temporary);
    if (::fsync(fd.get()) != 0)
        return fail(SystemError{"fsync", errno}, temporary);
    struct stat info { };
    // The rename keeps inode, size and modification time, so this stamp still fits the file under
    // its final name.
    if (::fstat(fd.get(), &info) != 0)
        return fail(SystemError{"fstat", errno}, temporary);
    // release gives the descriptor up, so the destructor does not close it again.
    if (::close(fd.release()) != 0)
        return fail(SystemError{"close", errno}, temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(SystemError{"rename", errno}, path);
    sync_folder(path);
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace bkf::platform
