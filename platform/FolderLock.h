#pragma once

#include "platform/SystemError.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>

namespace bkf::platform {

// An exclusive advisory lock on a folder, shared by every process of the user that writes in
// it, held until this object goes away (or its process ends, however it ends).
class FolderLock {
public:
    // Waits at most `wait` while another holder has it (a stopped or slow process of the user,
    // another session on a shared home); then the error is ("flock", EWOULDBLOCK) on Linux and
    // ("LockFileEx", ERROR_LOCK_VIOLATION) on Windows.
    static std::expected<FolderLock, SystemError> acquire(std::filesystem::path const& folder, std::chrono::milliseconds wait);
    // Whether a failed acquire ran out of its wait for another holder (any other failure means
    // the folder offers no lock at all).
    static bool is_held_elsewhere(SystemError const& error) { return error == held_elsewhere(); }

    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;
    ~FolderLock();

private:
    // Each system's part: the lock's file or folder, opened.
    struct Held;
    struct Release {
        void operator()(Held* held) const;
    };
    using HeldPtr = std::unique_ptr<Held, Release>;
    static std::expected<HeldPtr, SystemError> open(std::filesystem::path const& folder);
    // Takes the lock without waiting: false while another holder has it.
    static std::expected<bool, SystemError> try_lock(Held& held);
    // Waits at most `wait` for the lock after try_lock found it held: false when the wait ran out.
    static std::expected<bool, SystemError> wait_lock(Held& held, std::chrono::milliseconds wait);
    // The same by trying again after pauses that grow to 16 ms. Less fair than a wait the system
    // wakes (a holder that takes the lock back at once can starve it), so only where that wait
    // is not to be had.
    static std::expected<bool, SystemError> poll_lock(Held& held, std::chrono::milliseconds wait);
    // The error of a wait that ran out.
    static SystemError held_elsewhere();

    explicit FolderLock(HeldPtr held);
    HeldPtr m_held;
};

}  // namespace bkf::platform
