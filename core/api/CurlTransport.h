#pragma once

#include "core/api/HttpTransport.h"

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef void CURLM;

namespace bkf {

struct CurlSettings {
    // Idle connections kept open for reuse.
    std::size_t max_idle_connections = 4;
};

// HTTP over libcurl's multi interface, driven by one thread ("bkf-network"): TLS verification
// on, http and https only, gzip and deflate decoded, proxies taken from the environment,
// connections pooled across requests. A redirect is answered as it is (see
// RedirectingTransport).
class CurlTransport final : public HttpTransport {
public:
    enum class SetupError { GlobalInit, MultiInit };
    static std::expected<std::unique_ptr<CurlTransport>, SetupError> create(CurlSettings settings = {});
    ~CurlTransport() override;

    void get(HttpRequest request, HttpDone done) override;
    void after(std::chrono::milliseconds delay, Job job) override;
    void stop() override;

private:
    struct Exchange;
    struct Timer;
    struct MultiDeleter {
        void operator()(CURLM* multi) const;
    };

    explicit CurlTransport(std::unique_ptr<CURLM, MultiDeleter> multi);
    void run();
    void wake();
    void start_exchange(std::unique_ptr<Exchange> exchange);
    void finish(Exchange* exchange, HttpOutcome outcome);

    std::unique_ptr<CURLM, MultiDeleter> m_multi;
    std::thread m_thread;

    // Handed over from other threads.
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Exchange>> m_incoming;
    std::vector<Timer> m_incoming_timers;
    bool m_stopping = false;
    bool m_stopped = false;

    // Owned by the loop thread.
    std::vector<std::unique_ptr<Exchange>> m_active;
    std::vector<Timer> m_timers;
};

}  // namespace bkf
