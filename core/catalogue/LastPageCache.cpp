/*
 * Keeps the latest first page of the server list on disk, so that a later run can load it. The
 * file is one line of JSON header followed by the service's body as received. Pages are numbered
 * under the mutex, and the number goes with each write so that the newest wins. To read an earlier
 * run's page, call keep_earlier_until_loaded and then load: pages remembered in between are held
 * in memory and written once the file has been read.
 */
#include "core/catalogue/LastPageCache.h"

#include "core/catalogue/Catalogue.h"
#include "platform/FileRead.h"

#include <chrono>

namespace bkf {

namespace {

// load_file ignores a file with any other number, so a change to the header or layout needs a new
// one.
constexpr std::uint32_t kLastPageFormat = 1;
// A list body is at most 8 MiB; the line of ours in front of it is small.
constexpr std::size_t kMaxLastPageBytes = (8u << 20) + (64u << 10);

// The origin ties the page to the service it came from, and the query brings back the minPlayers
// that the body must be filtered with again.
struct Header {
    std::uint32_t format = 0;
    std::string origin;
    std::int64_t fetchedAt = 0;
    ServerQuery query;
};

}  // namespace

}  // namespace bkf

namespace bkf::json {

// Every member is required: a header lacking one does not decode, and the file is ignored.
template <>
struct RecordTraits<Header> {
    using R = Header;
    static constexpr std::string_view name = "LastPageHeader";
    static constexpr auto fields = std::tuple{
        field<R>("format", &R::format, Requirement::Required),
        field<R>("origin", &R::origin, Requirement::Required),
        field<R>("fetchedAt", &R::fetchedAt, Requirement::Required),
        field<R>("query", &R::query, Requirement::Required),
    };
};

}  // namespace bkf::json

namespace bkf {

LastPageCache::LastPageCache(std::filesystem::path const& folder, std::string origin, Executor& writer, UnixMillisClock clock)
    : m_origin(std::move(origin))
    , m_clock(std::move(clock))
    , m_file(folder / kLastPageFileName, std::string(kLastPageFileName) + ".tmp", writer, kMaxLastPageBytes)
{
}

// Wall-clock time, because the value is saved and must still mean something in another run.
std::int64_t LastPageCache::now_unix_millis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void LastPageCache::remember(ServerQuery const& query, SharedBody const& body)
{
    if (!body || query.page != 1)
        return;
    std::string query_json = json::encode_json(query);
    std::uint64_t generation = 0;
    std::int64_t fetched_at = 0;
    {
        std::lock_guard lock(m_mutex);
        // The same body for the same query is not written again. The query is compared too, since
        // one body can serve queries with different minPlayers. The weak pointer neither keeps the
        // body alive nor matches a new one at a reused address.
        if (m_last_body.lock() == body && m_last_query == query_json)
            return;
        m_last_body = body;
        m_last_query = query_json;
        generation = ++m_generation;
        fetched_at = m_clock();
    }
    Header const header{kLastPageFormat, m_origin, fetched_at, query};
    // The header is compact JSON, so it holds no line feed: the first one ends it.
    std::string bytes = json::encode_json(header);
    bytes.reserve(bytes.size() + 1 + body->size());
    bytes += '\n';
    bytes += *body;
    {
        std::lock_guard lock(m_mutex);
        if (m_holding) {
            // Only the newest page is held: if number 3 arrives before number 2, number 2 is
            // dropped.
            if (!m_held || m_held->first < generation)
                m_held.emplace(generation, std::move(bytes));
            return;
        }
        // Set before the write is handed over, so a later load does not take this run's page for
        // an earlier one.
        m_written = true;
    }
    // Two pages remembered at once reach the writer in either order; the newer one stays.
    m_file.write(generation, std::move(bytes));
}

void LastPageCache::keep_earlier_until_loaded()
{
    std::lock_guard lock(m_mutex);
    // Once this run has written a page there is nothing earlier to protect, so no hold begins.
    m_holding = !m_written;
}

std::optional<LastPage> LastPageCache::load()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_written)
            return std::nullopt;
    }
    // Read without the lock, so remember is not kept waiting on the disk; the hold keeps it from
    // replacing the file meanwhile.
    auto page = load_file();
    std::optional<std::pair<std::uint64_t, std::string>> held;
    {
        std::lock_guard lock(m_mutex);
        // Ending the hold and taking the held page under one lock leaves no moment in which a page
        // could be held and never written.
        m_holding = false;
        held = std::exchange(m_held, std::nullopt);
        m_written = m_written || held.has_value();
    }
    if (held)
        m_file.write(held->first, std::move(held->second));
    return page;
}

std::optional<LastPage> LastPageCache::load_file() const
{
    auto content = platform::read_regular_file(m_file.path(), kMaxLastPageBytes);
    if (!content)
        return std::nullopt;
    std::string const& bytes = content->bytes;
    auto const end_of_header = bytes.find('\n');
    if (end_of_header == std::string::npos)
        return std::nullopt;
    auto header = json::decode_json<Header>(std::string_view(bytes).substr(0, end_of_header));
    if (!header || header->format != kLastPageFormat || header->origin != m_origin || header->query.page != 1)
        return std::nullopt;
    std::string body(std::string_view(bytes).substr(end_of_header + 1));
    // The parser may read past the end of the text, so the body is copied out of the file's bytes
    // and given spare room.
    json::reserve_parse_padding(body);
    auto page = read_list_page(body, header->query.minPlayers);
    if (!page)
        return std::nullopt;
    return LastPage{std::move(header->query), header->fetchedAt, std::move(*page)};
}

}  // namespace bkf
