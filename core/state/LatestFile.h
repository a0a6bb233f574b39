#pragma once

#include "core/concurrency/Executor.h"
#include "core/state/StateError.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bkf {

// A small file of the launcher's own that is rewritten whole, off the caller's thread, where
// only the newest content matters (the last list page, the remembered view, the watches).
// Writes happen one at a time on `writer`; content given while a write is running replaces
// whatever is still waiting, so a burst of changes costs at most two writes and the file ends
// with the last one. Each write is crash-safe (a reader sees the old file or the new one), holds
// the folder's lock against other launchers, and the first one sweeps the temporary files that
// a launcher killed mid-write left behind.
class LatestFile {
public:
    using Outcome = std::expected<void, StateError>;
    // Told whether the content (or newer content that replaced it) reached the disk.
    using Saved = std::move_only_function<void(Outcome const&)>;

    // `max_bytes` is what the file's reader accepts: larger content is never written.
    LatestFile(std::filesystem::path path, std::string temporary_prefix, Executor& writer, std::size_t max_bytes,
               std::chrono::milliseconds lock_wait = std::chrono::milliseconds(1500));

    std::filesystem::path const& path() const { return m_path; }

    // Queues `bytes` to become the file's content. `generation` numbers the owner's snapshots in
    // the order it took them (under its own lock): content older than what was already given
    // is dropped, whatever order the callers arrive here in.
    void write(std::uint64_t generation, std::string bytes, Saved saved = {});

    // Whether the newest content failed to reach the disk and waits to be written again (or is
    // being written again).
    bool has_failed() const;
    // Writes the newest content again when its write failed (on a timer, and at exit); nothing
    // otherwise.
    void retry_failed();

private:
    struct Shared {
        std::mutex mutex;
        std::optional<std::string> pending;
        std::uint64_t newest = 0;
        // Told by the write of the pending content, and by the one under way.
        std::vector<Saved> waiting;
        std::vector<Saved> writing_waiters;
        bool writing = false;
        bool swept = false;
        // How the last write ended, for a snapshot that arrives after newer content was written.
        Outcome last = {};
        // The newest content, while its write failed and nothing newer came.
        std::optional<std::string> failed;
        // That content is being written again.
        bool retrying = false;
    };

    static void drain(std::shared_ptr<Shared> const& shared, std::filesystem::path const& path, std::string const& prefix,
                      std::chrono::milliseconds lock_wait);

    std::filesystem::path m_path;
    std::string m_temporary_prefix;
    Executor& m_writer;
    std::size_t m_max_bytes;
    std::chrono::milliseconds m_lock_wait;
    void start_drain();

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace bkf
