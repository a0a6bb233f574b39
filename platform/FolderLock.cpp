/*
 * Takes the folder lock in steps, leaving the system calls to each platform's part. acquire opens
 * the folder, tries once without waiting, and waits only if another holder has the lock. The
 * opened Held owns the lock, so a failed acquire closes it on return and a successful one hands it
 * to the FolderLock.
 */
#include "platform/FolderLock.h"

#include <algorithm>
#include <thread>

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

std::expected<bool, SystemError> FolderLock::poll_lock(Held& held, std::chrono::milliseconds wait)
{
    using Clock = std::chrono::steady_clock;
    auto const until = Clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        auto const now = Clock::now();
        if (now >= until)
            return false;
        // The last pause is cut to the time left, and one more try follows it: a wait of 20 ms
        // pauses about 1, 2, 4, 8 and 5 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, until - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
        auto locked = try_lock(held);
        if (!locked || *locked)
            return locked;
    }
}

FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
// Held is incomplete here, which is enough because Release does the deleting.
FolderLock::~FolderLock() = default;

FolderLock::FolderLock(HeldPtr held)
    : m_held(std::move(held))
{
}

}  // namespace bkf::platform
