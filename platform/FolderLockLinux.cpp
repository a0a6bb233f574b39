#include "platform/FolderLock.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace bkf::platform {

struct FolderLock::Held {
    UniqueFd fd;
};

// Closing the descriptor releases the lock.
void FolderLock::Release::operator()(Held* held) const { delete held; }

// flock on the folder itself needs no lock file. Locks belong to the open descriptor, so two
// threads of one process that each acquire one exclude each other too.
std::expected<FolderLock::HeldPtr, SystemError> FolderLock::open(std::filesystem::path const& folder)
{
    HeldPtr held(new Held());
    held->fd.reset(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held->fd)
        return std::unexpected(SystemError{"open", errno});
    return held;
}

std::expected<bool, SystemError> FolderLock::try_lock(Held& held)
{
    for (;;) {
        if (::flock(held.fd.get(), LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            return std::unexpected(SystemError{"flock", errno});
    }
}

SystemError FolderLock::held_elsewhere() { return SystemError{"flock", EWOULDBLOCK}; }

}  // namespace bkf::platform
