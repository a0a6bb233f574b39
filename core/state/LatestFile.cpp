#include "core/state/LatestFile.h"

#include "platform/DurableFile.h"

#include <system_error>

namespace bkf {

LatestFile::LatestFile(std::filesystem::path path, std::string temporary_prefix, Executor& writer)
    : m_path(std::move(path))
    , m_temporary_prefix(std::move(temporary_prefix))
    , m_writer(writer)
{
}

void LatestFile::write(std::string bytes)
{
    bool start = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->pending = std::move(bytes);
        if (!m_shared->writing) {
            m_shared->writing = true;
            start = true;
        }
    }
    if (start)
        m_writer.post([shared = m_shared, path = m_path, prefix = m_temporary_prefix] { drain(shared, path, prefix); });
}

void LatestFile::drain(std::shared_ptr<Shared> const& shared, std::filesystem::path const& path, std::string const& prefix)
{
    for (;;) {
        std::string bytes;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->pending) {
                shared->writing = false;
                return;
            }
            bytes = std::move(*shared->pending);
            shared->pending.reset();
        }
        // A file that cannot be written is only a missed convenience at the next start; the
        // next change tries again.
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        (void)platform::replace_file_contents(path, bytes, prefix);
    }
}

}  // namespace bkf
