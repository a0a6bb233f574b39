#pragma once

#include "core/api/HttpTransport.h"

#include <memory>

namespace bkf {

// Follows redirects over a system's transport, by one set of rules on every system:
// - at most `max_redirects` hops, each a GET to the Location resolved against the URL it came
//   from; http and https only, and never from https to http;
// - the request's origin headers go only to its own origin (the install id is never handed to
//   another host a service redirects to);
// - the whole chain keeps the request's one time-out and its bound on sends, where following a
//   redirect is no new send.
class RedirectingTransport final : public HttpTransport {
public:
    explicit RedirectingTransport(std::shared_ptr<HttpTransport> inner, int max_redirects = 10);

    void get(HttpRequest request, HttpDone done) override;
    void after(std::chrono::milliseconds delay, Job job) override { m_inner->after(delay, std::move(job)); }
    void stop() override { m_inner->stop(); }

private:
    struct Chain;
    void hop(std::shared_ptr<Chain> chain);
    void answered(std::shared_ptr<Chain> chain, HttpOutcome outcome);

    std::shared_ptr<HttpTransport> m_inner;
    int m_max_redirects;
};

}  // namespace bkf
