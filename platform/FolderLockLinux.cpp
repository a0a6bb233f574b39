#include "platform/FolderLock.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace bkf::platform {

struct FolderLock::Held {
    UniqueFd fd;
};

FolderLock::FolderLock(std::unique_ptr<Held> held)
    : m_held(std::move(held))
{
}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
// Closing the descriptor releases the lock.
FolderLock::~FolderLock() = default;

std::expected<FolderLock, SystemError> FolderLock::acquire(std::filesystem::path const& folder, std::chrono::milliseconds wait)
{
    // flock on the folder itself needs no lock file. Locks belong to the open descriptor, so
    // two threads of one process that each acquire one exclude each other too.
    auto held = std::make_unique<Held>();
    held->fd.reset(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held->fd)
        return std::unexpected(SystemError{"open", errno});
    // flock cannot wait with a bound: it is tried again, at short and growing intervals, until
    // the bound has passed.
    auto const until = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(2);
    while (::flock(held->fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return std::unexpected(SystemError{"flock", errno});
        auto const now = std::chrono::steady_clock::now();
        if (now >= until)
            return std::unexpected(SystemError{"flock", EWOULDBLOCK});
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, until - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return FolderLock(std::move(held));
}

}  // namespace bkf::platform
