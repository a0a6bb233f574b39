#include "platform/FolderLock.h"

#include <windows.h>

namespace bkf::platform {

// Windows locks files, not folders: the lock is a byte range of a lock file in the folder,
// which stays there.
struct FolderLock::Held {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Held()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

FolderLock::FolderLock(std::unique_ptr<Held> held)
    : m_held(std::move(held))
{
}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
// Closing the handle releases the lock.
FolderLock::~FolderLock() = default;

std::expected<FolderLock, SystemError> FolderLock::acquire(std::filesystem::path const& folder)
{
    auto held = std::make_unique<Held>();
    std::filesystem::path const path = (folder.empty() ? std::filesystem::path(".") : folder) / ".lock";
    held->file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (held->file == INVALID_HANDLE_VALUE)
        return std::unexpected(SystemError{"CreateFileW", static_cast<int>(GetLastError())});
    OVERLAPPED whole{};
    if (!LockFileEx(held->file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
        return std::unexpected(SystemError{"LockFileEx", static_cast<int>(GetLastError())});
    return FolderLock(std::move(held));
}

}  // namespace bkf::platform
