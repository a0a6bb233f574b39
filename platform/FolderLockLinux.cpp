#include "platform/FolderLock.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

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

std::expected<FolderLock, SystemError> FolderLock::acquire(std::filesystem::path const& folder)
{
    // flock on the folder itself needs no lock file. Locks belong to the open descriptor, so
    // two threads of one process that each acquire one exclude each other too.
    auto held = std::make_unique<Held>();
    held->fd.reset(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held->fd)
        return std::unexpected(SystemError{"open", errno});
    while (::flock(held->fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return std::unexpected(SystemError{"flock", errno});
    }
    return FolderLock(std::move(held));
}

}  // namespace bkf::platform
