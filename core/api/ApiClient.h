#pragma once

#include "core/api/ApiError.h"
#include "core/api/HttpTransport.h"
#include "core/api/ResponseCache.h"
#include "core/concurrency/Await.h"
#include "core/concurrency/Task.h"
#include "core/records/ServerRecords.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bkf {

using QueryPair = std::pair<std::string_view, std::string>;
using QueryPairs = std::vector<QueryPair>;

inline constexpr std::string_view kUserAgent = "Brackenfield-launcher/0.1.0";

// The largest body read for a path, counted after gzip or deflate. A 500-server page is about
// 0.4 MB and a year of population points about 0.5 MB, so lists and histories get 8 MiB; a
// server with hundreds of mods is about 0.15 MB, so the detail, the status and the ping sites
// get 2 MiB. A larger body is not read to its end: it is "decode" on success statuses and an
// unreadable error body otherwise.
std::size_t max_body_bytes(std::string_view path);

// How one logical request may go on the wire at most: the first try and two retries.
inline constexpr int kMaxSendsPerRequest = 3;

struct ApiClientOptions {
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds total_timeout{12000};
    // Injected so tests neither wait for retries nor for cache lifetimes.
    std::function<ResponseCache::Clock::time_point()> now = [] { return ResponseCache::Clock::now(); };
    // Runs the job once the retry delay has passed; by default a timer of the transport.
    std::function<void(std::chrono::milliseconds, Job)> wait;
    // The network; by default a CurlTransport of the client's own.
    std::shared_ptr<HttpTransport> transport;
};

// The one client of the web service: GET only, a retry rule for network failures and 5xx,
// an in-memory response cache and the slot that remembers the last dataset freshness. Any
// number of requests may be in flight; a waiting request holds no thread. A request's task goes
// on where its answer arrives (the transport's thread); the caller moves to its own executor.
class ApiClient {
public:
    // `base_url_candidate` is validated here; `install_id` becomes the install-id header when
    // it is a UUID and a valid header value.
    static std::expected<std::unique_ptr<ApiClient>, ApiError> create(std::string_view base_url_candidate,
                                                                      std::string_view install_id, ApiClientOptions options = {});
    ~ApiClient();

    Task<std::expected<std::string, ApiError>> fetch_text(std::string path, QueryPairs query) const;
    Task<std::expected<SharedBody, ApiError>> cached_get(std::string path, QueryPairs query, std::chrono::seconds lifetime) const;

    void store_dataset(DatasetMeta const& dataset);
    std::optional<DatasetMeta> last_dataset() const;

    std::string const& base_url() const { return m_base_url; }
    bool sends_install_id() const { return !m_headers.empty(); }
    std::shared_ptr<HttpTransport> const& transport() const { return m_transport; }

    // Ends the requests in flight (they fail as offline) and makes later ones fail at once.
    void stop();

    static std::string cache_key(std::string_view path, QueryPairs const& query);
    std::string request_url(std::string_view path, QueryPairs const& query) const;

private:
    ApiClient(std::string base_url, std::shared_ptr<HttpTransport> transport, ApiClientOptions options,
              std::vector<std::string> headers);

    using CachedResult = std::expected<SharedBody, ApiError>;
    // The requests that wait for an answer already on its way, by cache key.
    struct Pending {
        std::vector<Completion<std::optional<CachedResult>>> waiters;
    };
    // Hands the leader's answer to every request that waited for it.
    void settle(std::string const& key, CachedResult const& result) const;

    Task<HttpOutcome> exchange(HttpRequest request) const;
    Task<void> pause(std::chrono::milliseconds delay) const;

    std::string m_base_url;
    std::shared_ptr<HttpTransport> m_transport;
    ApiClientOptions m_options;
    std::vector<std::string> m_headers;
    mutable ResponseCache m_cache;
    mutable std::mutex m_pending_mutex;
    mutable std::unordered_map<std::string, std::shared_ptr<Pending>> m_pending;
    mutable std::mutex m_dataset_mutex;
    std::optional<DatasetMeta> m_last_dataset;
};

// application/x-www-form-urlencoded: a space becomes "+", everything but letters, digits and
// "*-._" is percent-encoded.
std::string form_urlencode(std::string_view value);

// Decodes a body to UTF-8 with the charset of its Content-Type (UTF-8 when none or unknown),
// turning malformed sequences into U+FFFD. A body that is UTF-8 already is handed back as it
// is, not copied.
std::string decode_body_text(std::string body, std::optional<std::string> const& content_type);

}  // namespace bkf
