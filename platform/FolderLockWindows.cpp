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
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (held->file == INVALID_HANDLE_VALUE)
        return std::unexpected(SystemError{"CreateFileW", static_cast<int>(GetLastError())});
    // Tried again at short and growing intervals until the bound has passed.
    auto const until = std::chrono::steady_clock::now() + wait;
    DWORD pause = 2;
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(held->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
            return FolderLock(std::move(held));
        DWORD const error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return std::unexpected(SystemError{"LockFileEx", static_cast<int>(error)});
        auto const now = std::chrono::steady_clock::now();
        if (now >= until)
            return std::unexpected(SystemError{"LockFileEx", ERROR_LOCK_VIOLATION});
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        Sleep(static_cast<DWORD>(std::min<long long>(pause, left)));
        pause = std::min<DWORD>(pause * 2, 50);
    }
}

}  // namespace bkf::platform
