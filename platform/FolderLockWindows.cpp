#include "platform/FolderLock.h"

#include <windows.h>

namespace bkf::platform {

// Windows locks files, not folders: the lock is the whole byte range of a lock file in the
// folder, which stays there.
struct FolderLock::Held {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Held()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

// Closing the handle releases the lock.
void FolderLock::Release::operator()(Held* held) const { delete held; }

std::expected<FolderLock::HeldPtr, SystemError> FolderLock::open(std::filesystem::path const& folder)
{
    HeldPtr held(new Held());
    std::filesystem::path const path = (folder.empty() ? std::filesystem::path(".") : folder) / ".lock";
    held->file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (held->file == INVALID_HANDLE_VALUE)
        return std::unexpected(SystemError{"CreateFileW", static_cast<int>(GetLastError())});
    return held;
}

std::expected<bool, SystemError> FolderLock::try_lock(Held& held)
{
    OVERLAPPED whole{};
    if (LockFileEx(held.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
        return true;
    DWORD const error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return false;
    return std::unexpected(SystemError{"LockFileEx", static_cast<int>(error)});
}

// Not one overlapped wait: Wine reports such a wait as granted while another process holds
// the lock.
std::expected<bool, SystemError> FolderLock::wait_lock(Held& held, std::chrono::milliseconds wait)
{
    return poll_lock(held, wait);
}

SystemError FolderLock::held_elsewhere() { return SystemError{"LockFileEx", ERROR_LOCK_VIOLATION}; }

}  // namespace bkf::platform
