#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace bkf::platform {

// Watches one file for changes made by anyone (this process included: the listener tells its
// own writes apart), told on the main thread's loop once the file has been quiet for `settle`:
// a burst of changes is told once. Replacing the file by a rename counts.
class FileMonitor {
public:
    // Nothing where the system cannot watch the file.
    static std::unique_ptr<FileMonitor> create(std::filesystem::path const& path, std::function<void()> changed,
                                               std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    ~FileMonitor();
    FileMonitor(FileMonitor const&) = delete;
    FileMonitor& operator=(FileMonitor const&) = delete;

    struct Impl;

private:
    explicit FileMonitor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace bkf::platform
