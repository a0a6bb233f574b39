#pragma once

#include "core/concurrency/Executor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bkf {

// Room a transport leaves free after a body it collects: what the JSON reader needs past the
// text, so the body reaches it without being copied into a larger buffer.
inline constexpr std::size_t kBodySpareBytes = 64;

struct HttpRequest {
    std::string url;
    std::string user_agent;
    // Extra request headers as "Name: value" lines.
    std::vector<std::string> headers;
    // Headers for the request's own origin only: a redirect to another origin goes without
    // them (the install id stays with the service).
    std::vector<std::string> origin_headers;
    std::chrono::milliseconds connect_timeout{5000};
    // The whole exchange, connection, redirects and body included.
    std::chrono::milliseconds total_timeout{12000};
    // A larger body (as decoded, after gzip or deflate) ends the exchange with body_too_large;
    // 0 means no bound.
    std::size_t max_body_bytes = 0;
    // How often the request may go on the wire in this exchange, following a redirect aside.
    // HTTP clients send a request again on their own when a pooled connection turns out to
    // have been closed; beyond this bound the exchange fails instead.
    int max_sends = 2;
    // Set to true to abandon the exchange (the process is closing).
    std::shared_ptr<std::atomic<bool>> cancel;
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::optional<std::string> content_type;
    std::optional<std::string> retry_after;
    // A redirect's target as the service wrote it (a transport itself follows none).
    std::optional<std::string> location;
    // Raw bytes of the (decompressed) body.
    std::string body;
    // The body could not be read to its end.
    bool body_failed = false;
    bool body_timed_out = false;
    // The body was larger than the request allowed; what was read is dropped.
    bool body_too_large = false;
    // How often the request went on the wire, following a redirect aside.
    int sends = 1;
};

struct TransportFailure {
    bool timed_out = false;
    // The transport was stopped, or the request's cancel flag was set.
    bool cancelled = false;
    std::string detail;
    int sends = 0;
};

using HttpOutcome = std::variant<HttpResponse, TransportFailure>;
using HttpDone = std::move_only_function<void(HttpOutcome)>;

// GET over the network, without a thread per request: any number of exchanges are in flight on
// the transport's own event loop, which also keeps timers. Callbacks run on that loop; they
// must hand longer work elsewhere. A system's transport answers a redirect as it is;
// `RedirectingTransport` follows it.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    // `done` is called exactly once, from any thread, possibly before this returns.
    virtual void get(HttpRequest request, HttpDone done) = 0;
    // Runs `job` on the loop once `delay` has passed (at once after stop).
    virtual void after(std::chrono::milliseconds delay, Job job) = 0;
    // Ends every exchange in flight with a cancelled failure and runs every pending timer.
    // Later exchanges fail at once and later timers run at once.
    virtual void stop() = 0;
};

// The system's HTTP client (libcurl on Linux, WinHTTP on Windows) behind the shared redirect
// rules; what failed when it cannot be set up.
std::expected<std::unique_ptr<HttpTransport>, std::string> create_system_transport();

// The exchange, waited for on the calling thread. For background work that holds a thread of
// its own anyway (the update check).
HttpOutcome get_and_wait(HttpTransport& transport, HttpRequest request);

}  // namespace bkf
