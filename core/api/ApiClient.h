#pragma once

#include "core/api/ApiError.h"
#include "core/api/HttpTransport.h"
#include "core/api/ResponseCache.h"
#include "core/records/ServerRecords.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bkf {

using QueryPair = std::pair<std::string_view, std::string>;
using QueryPairs = std::vector<QueryPair>;

inline constexpr std::string_view kUserAgent = "Brackenfield-launcher/0.1.0";

struct ApiClientOptions {
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds total_timeout{12000};
    // Injected so tests neither wait for retries nor for cache lifetimes.
    std::function<ResponseCache::Clock::time_point()> now = [] { return ResponseCache::Clock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep;
    // Replaces the libcurl transport (tests that count requests without a server).
    std::function<std::unique_ptr<HttpTransport>(HttpSettings)> make_transport;
};

// The one client of the web service: GET only, a retry rule for network failures and 5xx,
// an in-memory response cache and the slot that remembers the last dataset freshness.
class ApiClient {
public:
    // `base_url_candidate` is validated here; `install_id` becomes the install-id header when
    // it is a UUID and a valid header value.
    static std::expected<std::unique_ptr<ApiClient>, ApiError> create(std::string_view base_url_candidate,
                                                                      std::string_view install_id,
                                                                      ApiClientOptions options = {});

    std::expected<std::string, ApiError> fetch_text(std::string_view path, QueryPairs const& query) const;
    std::expected<SharedBody, ApiError> cached_get(std::string_view path, QueryPairs const& query,
                                                   std::chrono::seconds lifetime) const;

    void store_dataset(DatasetMeta const& dataset);
    std::optional<DatasetMeta> last_dataset() const;

    std::string const& base_url() const { return m_base_url; }
    bool sends_install_id() const { return m_sends_install_id; }

    static std::string cache_key(std::string_view path, QueryPairs const& query);
    std::string request_url(std::string_view path, QueryPairs const& query) const;

private:
    ApiClient(std::string base_url, std::unique_ptr<HttpTransport> transport, ApiClientOptions options, bool sends_install_id);
    std::expected<std::string, ApiError> send_once(std::string const& url) const;

    std::string m_base_url;
    std::unique_ptr<HttpTransport> m_transport;
    ApiClientOptions m_options;
    bool m_sends_install_id = false;
    mutable ResponseCache m_cache;
    mutable std::mutex m_dataset_mutex;
    std::optional<DatasetMeta> m_last_dataset;
};

// application/x-www-form-urlencoded: a space becomes "+", everything but letters, digits and
// "*-._" is percent-encoded.
std::string form_urlencode(std::string_view value);

// Decodes a body to UTF-8 with the charset of its Content-Type (UTF-8 when none), turning
// malformed sequences into U+FFFD.
std::string decode_body_text(std::string_view body, std::optional<std::string> const& content_type);

}  // namespace bkf
