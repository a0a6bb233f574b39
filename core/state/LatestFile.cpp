/*
 * Turns a stream of whole-file snapshots into one write at a time. A call to write() leaves its
 * content in the shared state under the mutex and posts a drain only when none is running; the
 * drain loops on the writer until nothing is pending. Callbacks travel with the content that will
 * carry their change, and run outside the mutex. Content whose write failed is held back until
 * retry_failed() puts it in line again.
 */
#include "core/state/LatestFile.h"

#include "platform/DurableFile.h"
#include "platform/FolderLock.h"

#include <cerrno>
#include <system_error>

namespace bkf {

namespace {

StateError write_error(std::filesystem::path path, int code)
{
    return StateError{StateError::Variant::Write, std::move(path), std::error_code(code, std::generic_category())};
}

// Temporary files of writers that died mid-write. Only called while holding the folder's lock,
// so no live writer of any launcher is using one.
void sweep(std::filesystem::path const& folder, std::string const& prefix)
{
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(prefix + "-")) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

}  // namespace

LatestFile::LatestFile(std::filesystem::path path, std::string temporary_prefix, Executor& writer, std::size_t max_bytes,
                       std::chrono::milliseconds lock_wait)
    : m_path(std::move(path))
    , m_temporary_prefix(std::move(temporary_prefix))
    , m_writer(writer)
    , m_max_bytes(max_bytes)
    , m_lock_wait(lock_wait)
{
}

void LatestFile::write(std::uint64_t generation, std::string bytes, Saved saved)
{
    // What the reader would refuse is never written: the file keeps what it has.
    if (bytes.size() > m_max_bytes) {
        // Refused before `newest` is touched, so content already waiting is still written.
        if (saved)
            saved(std::unexpected(write_error(m_path, EFBIG)));
        return;
    }
    bool start = false;
    std::optional<Outcome> known;
    Saved told_now;
    {
        std::lock_guard lock(m_shared->mutex);
        // An equal generation counts as old too, and `newest` starts at 0, so numbering has to
        // start at 1 for the first content to be taken.
        if (generation <= m_shared->newest) {
            // Newer content is already waiting, being written or written: it carries this change.
            if (saved) {
                if (m_shared->pending)
                    m_shared->waiting.push_back(std::move(saved));
                else if (m_shared->writing)
                    m_shared->writing_waiters.push_back(std::move(saved));
                else {
                    // Copied under the mutex but told after it is released, so the callback may
                    // call back into this object.
                    known = m_shared->last;
                    told_now = std::move(saved);
                }
            }
        } else {
            m_shared->newest = generation;
            // With 5 being written and 6 waiting, 7 takes the place of 6, which never reaches the
            // disk; the callback of 6 stays in `waiting` and hears how 7 ended.
            m_shared->pending = std::move(bytes);
            m_shared->failed.reset();
            if (saved)
                m_shared->waiting.push_back(std::move(saved));
            if (!m_shared->writing) {
                m_shared->writing = true;
                start = true;
            }
        }
    }
    if (told_now)
        told_now(*known);
    if (start)
        start_drain();
}

void LatestFile::start_drain()
{
    // The task holds its own copies and a share of the state, so it does not need this object to
    // be alive when it runs.
    m_writer.post([shared = m_shared, path = m_path, prefix = m_temporary_prefix, wait = m_lock_wait] {
        drain(shared, path, prefix, wait);
    });
}

bool LatestFile::has_failed() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->failed.has_value() || m_shared->retrying;
}

void LatestFile::retry_failed()
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->failed || m_shared->pending || m_shared->writing)
            return;
        m_shared->pending = std::move(*m_shared->failed);
        m_shared->failed.reset();
        // Set before the mutex is released: a write() arriving before the post then leaves its
        // content to this drain instead of starting a second one.
        m_shared->writing = true;
        m_shared->retrying = true;
    }
    start_drain();
}

void LatestFile::drain(std::shared_ptr<Shared> const& shared, std::filesystem::path const& path, std::string const& prefix,
                       std::chrono::milliseconds lock_wait)
{
    for (;;) {
        std::string bytes;
        bool sweep_first = false;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->pending) {
                // Cleared under the same lock that found nothing pending, so a write() either is
                // seen here or starts a new drain.
                shared->writing = false;
                return;
            }
            bytes = std::move(*shared->pending);
            shared->pending.reset();
            shared->writing_waiters = std::move(shared->waiting);
            shared->waiting.clear();
            sweep_first = !shared->swept;
        }
        Outcome outcome = [&]() -> Outcome {
            std::filesystem::path const folder = path.parent_path();
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            auto held = platform::FolderLock::acquire(folder, lock_wait);
            // Only a lock held elsewhere stops the write; when locking fails otherwise, the write
            // goes on and just the sweep is left out.
            if (!held && platform::FolderLock::is_held_elsewhere(held.error()))
                return std::unexpected(write_error(path, EWOULDBLOCK));
            if (held && sweep_first) {
                sweep(folder, prefix);
                std::lock_guard lock(shared->mutex);
                shared->swept = true;
            }
            auto written = platform::replace_file_contents(path, bytes, prefix);
            if (!written)
                return std::unexpected(
                    StateError{StateError::Variant::Write, written.error().path, written.error().error.error_code()});
            return {};
        }();
        std::vector<Saved> told;
        {
            std::lock_guard lock(shared->mutex);
            shared->last = outcome;
            shared->retrying = false;
            // Kept for a retry unless newer content came meanwhile, which carries it.
            if (!outcome && !shared->pending)
                shared->failed = std::move(bytes);
            // Taken out before the next pass refills the list with the callbacks of newer content.
            told = std::move(shared->writing_waiters);
            shared->writing_waiters.clear();
        }
        for (auto& saved : told)
            saved(outcome);
    }
}

}  // namespace bkf
