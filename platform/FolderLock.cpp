#include "platform/FolderLock.h"

namespace bkf::platform {

std::expected<FolderLock, SystemError> FolderLock::acquire(std::filesystem::path const& folder, std::chrono::milliseconds wait)
{
    auto held = open(folder);
    if (!held)
        return std::unexpected(held.error());
    auto locked = try_lock(**held);
    if (locked && !*locked && wait.count() > 0)
        locked = wait_lock(**held, wait);
    if (!locked)
        return std::unexpected(locked.error());
    if (!*locked)
        return std::unexpected(held_elsewhere());
    return FolderLock(std::move(*held));
}

FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;

FolderLock::FolderLock(HeldPtr held)
    : m_held(std::move(held))
{
}

}  // namespace bkf::platform
