#include "platform/DurableFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace bkf::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<void, std::error_code> write_file_synced(std::filesystem::path const& path, std::string_view bytes)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(last_error());
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            auto const error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        auto const error = last_error();
        ::close(fd);
        return std::unexpected(error);
    }
    if (::close(fd) != 0)
        return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> replace_file(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(last_error());
    // Sync the folder so the new name survives a power cut. Some file systems refuse to sync
    // a folder; the rename has happened all the same.
    std::filesystem::path const folder = to.parent_path();
    int const fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return {};
}

}  // namespace bkf::platform
