#pragma once

#include "core/api/HttpTransport.h"

#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bkf {

// HTTP over WinHTTP in its asynchronous mode, the system's own client: its TLS and certificate
// store, the proxy the system is set to use, connections pooled across requests. WinHTTP
// reports progress on threads of its own; those only queue what they heard, and one thread of
// ours ("bkf-network") takes every step of every exchange, keeps the timers and calls back, as
// the transport on Linux does. Bodies sent with gzip or deflate are inflated here, under the
// request's bound. A redirect is answered as it is (see RedirectingTransport).
// Under Wine (where the tests run it), WinHttpReadData reads the framing after a chunk at once
// and can hold this thread until the receive time-out when a server stalls between chunks;
// Windows itself never blocks an asynchronous call.
class WinHttpTransport final : public HttpTransport {
public:
    static std::expected<std::unique_ptr<WinHttpTransport>, std::string> create();
    ~WinHttpTransport() override;

    void get(HttpRequest request, HttpDone done) override;
    void after(std::chrono::milliseconds delay, Job job) override;
    void stop() override;

private:
    struct Exchange;
    struct Timer;
    struct Event;
    // What WinHTTP's threads hand to ours; it outlives the transport should WinHTTP call late.
    struct Inbox;

    WinHttpTransport(void* session, std::shared_ptr<Inbox> inbox);
    void run();
    void start_exchange(std::unique_ptr<Exchange> exchange);
    void handle(Event const& event);
    void finish(Exchange& exchange, HttpOutcome outcome);
    void abandon(Exchange& exchange, HttpOutcome outcome);
    void complete_body(Exchange& exchange);
    void fail_body(Exchange& exchange, unsigned long error);
    void read_next(Exchange& exchange);

    void* m_session;
    std::shared_ptr<Inbox> m_inbox;
    std::thread m_thread;

    // Owned by the loop thread: every exchange from its start until WinHTTP has let its handle go.
    std::vector<std::unique_ptr<Exchange>> m_exchanges;
    std::vector<Timer> m_timers;
};

}  // namespace bkf
