#pragma once

#include "core/concurrency/Executor.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bkf {

// A small file of the launcher's own that is rewritten whole, off the caller's thread, where
// only the newest content matters (the last list page, the remembered view). Writes happen one
// at a time on `writer`; content given while a write is running replaces whatever is still
// waiting, so a burst of changes costs at most two writes and the file ends with the last one.
// Each write is crash-safe: a reader sees the old file or the new one.
class LatestFile {
public:
    LatestFile(std::filesystem::path path, std::string temporary_prefix, Executor& writer);

    std::filesystem::path const& path() const { return m_path; }

    // Queues `bytes` to become the file's content.
    void write(std::string bytes);

private:
    struct Shared {
        std::mutex mutex;
        std::optional<std::string> pending;
        bool writing = false;
    };

    static void drain(std::shared_ptr<Shared> const& shared, std::filesystem::path const& path, std::string const& prefix);

    std::filesystem::path m_path;
    std::string m_temporary_prefix;
    Executor& m_writer;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace bkf
