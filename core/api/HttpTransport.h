#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bkf {

struct HttpResponse {
    std::uint16_t status = 0;
    std::optional<std::string> content_type;
    std::optional<std::string> retry_after;
    // Raw bytes of the (decompressed) body.
    std::string body;
    // The body could not be read to its end.
    bool body_failed = false;
    bool body_timed_out = false;
};

struct TransportFailure {
    bool timed_out = false;
    std::string detail;
};

using HttpOutcome = std::variant<HttpResponse, TransportFailure>;

struct HttpSettings {
    std::string user_agent;
    // Extra request headers as "Name: value" lines.
    std::vector<std::string> headers;
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds total_timeout{12000};
    std::size_t max_idle_connections = 4;
    // Set to true to abandon transfers in progress (the process is closing).
    std::shared_ptr<std::atomic<bool>> cancel;
    // Larger bodies fail the transfer; 0 means no bound.
    std::size_t max_body_bytes = 0;
};

// One GET over the network. Implementations are safe to call from many threads at once.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpOutcome get(std::string const& url) = 0;
};

}  // namespace bkf
