#include "platform/FileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bkf::platform {

std::optional<std::string> read_small_regular_file(std::filesystem::path const& path, std::size_t max_bytes)
{
    // O_NONBLOCK keeps a named pipe from blocking the open; it is checked away right after.
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == out.size()) {
            // The file may have grown since fstat; read at most one byte past the limit.
            if (out.size() > max_bytes)
                break;
            out.resize(out.size() + 4096);
        }
        ssize_t const n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done > max_bytes)
        return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace bkf::platform
