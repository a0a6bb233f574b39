#include "platform/FolderLock.h"

#include <windows.h>

#include <algorithm>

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

std::expected<FolderLock, SystemError> FolderLock::acquire(std::filesystem::path const& folder, std::chrono::milliseconds wait)
{
    auto held = std::make_unique<Held>();
    std::filesystem::path const path = (folder.empty() ? std::filesystem::path(".") : folder) / ".lock";
    held->file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OVERLAPPED, nullptr);
    if (held->file == INVALID_HANDLE_VALUE)
        return std::unexpected(SystemError{"CreateFileW", static_cast<int>(GetLastError())});
    // An overlapped lock waits in the system's order of waiters; the wait is bounded here and
    // the request cancelled when the bound has passed.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return std::unexpected(SystemError{"CreateEventW", static_cast<int>(GetLastError())});
    OVERLAPPED whole{};
    whole.hEvent = event;
    DWORD error = ERROR_SUCCESS;
    if (!LockFileEx(held->file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            DWORD const waited = WaitForSingleObject(event, static_cast<DWORD>(std::max<long long>(wait.count(), 0)));
            DWORD transferred = 0;
            if (waited == WAIT_OBJECT_0 && GetOverlappedResult(held->file, &whole, &transferred, FALSE)) {
                error = ERROR_SUCCESS;
            } else {
                CancelIoEx(held->file, &whole);
                // A lock granted just as it was cancelled is held all the same.
                error = GetOverlappedResult(held->file, &whole, &transferred, TRUE) ? ERROR_SUCCESS : ERROR_LOCK_VIOLATION;
            }
        }
    }
    CloseHandle(event);
    if (error != ERROR_SUCCESS)
        return std::unexpected(SystemError{"LockFileEx", static_cast<int>(error)});
    return FolderLock(std::move(held));
}

}  // namespace bkf::platform
