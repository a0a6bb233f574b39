#pragma once

#include "platform/SystemError.h"

#include <expected>
#include <filesystem>
#include <memory>

namespace bkf::platform {

// An exclusive advisory lock on a folder, shared by every process of the user that writes in
// it, held until this object goes away. Waits while another holder has it.
class FolderLock {
public:
    static std::expected<FolderLock, SystemError> acquire(std::filesystem::path const& folder);
    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;
    ~FolderLock();

private:
    struct Held;
    explicit FolderLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> m_held;
};

}  // namespace bkf::platform
