#pragma once

#include "core/api/ResponseCache.h"
#include "core/concurrency/Executor.h"
#include "core/records/ViewRecords.h"
#include "core/state/LatestFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace bkf {

inline constexpr std::string_view kLastPageFileName = "last-page";

// The first page of the list last fetched, kept in the cache folder so the next start can draw
// it at once. The file is the service's own body behind one line of ours (the query, when it
// was fetched, from which service), so it is read back through the same checks as a fresh
// answer. A file that is damaged, of another format or of another service is ignored.
class LastPageCache {
public:
    using UnixMillisClock = std::function<std::int64_t()>;

    LastPageCache(std::filesystem::path const& folder, std::string origin, Executor& writer,
                  UnixMillisClock clock = now_unix_millis);

    // Keeps a first page's body; the file is written on the writer. The same body (an answer
    // from the response cache) for the same query is not written again.
    void remember(ServerQuery const& query, SharedBody const& body);
    // The page an earlier run kept, when the file holds a usable one, and nothing once this run
    // has kept a page of its own: the page shows it as fetched by an earlier run. Reads the file:
    // call where blocking is allowed.
    std::optional<LastPage> load();
    // Holds this run's pages back until the earlier run's page has been loaded. The window asks
    // for the first page before its page asks for the kept one, and the fetched page must not
    // take the kept one's place before it is read.
    void keep_earlier_until_loaded();
    std::filesystem::path const& path() const { return m_file.path(); }

    static std::int64_t now_unix_millis();

private:
    std::optional<LastPage> load_file() const;

    std::string m_origin;
    UnixMillisClock m_clock;
    LatestFile m_file;
    std::mutex m_mutex;
    std::weak_ptr<std::string const> m_last_body;
    std::string m_last_query;
    std::uint64_t m_generation = 0;
    bool m_holding = false;
    bool m_written = false;
    std::optional<std::pair<std::uint64_t, std::string>> m_held;
};

}  // namespace bkf
