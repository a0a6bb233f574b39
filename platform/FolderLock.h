#pragma once

#include "platform/SystemError.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>

namespace bkf::platform {

// An exclusive advisory lock on a folder, shared by every process of the user that writes in
// it, held until this object goes away.
class FolderLock {
public:
    // Waits at most `wait` while another holder has it (a stopped or slow process of the user,
    // another session on a shared home); then the error is ("flock", EWOULDBLOCK) on Linux and
    // ("LockFileEx", ERROR_LOCK_VIOLATION) on Windows.
    static std::expected<FolderLock, SystemError> acquire(std::filesystem::path const& folder, std::chrono::milliseconds wait);
    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;
    ~FolderLock();

private:
    struct Held;
    explicit FolderLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> m_held;
};

}  // namespace bkf::platform
