/*
 * Turns a chain of redirects into one exchange for the caller. Each hop is a separate GET on the
 * inner transport; its outcome comes back to answered, which either ends the chain with the
 * caller's callback or moves it to the next URL and hops again. The state lives in a shared Chain
 * that the pending callback keeps alive, so one transport can follow many chains at once.
 */
#include "core/api/RedirectingTransport.h"

#include "core/api/UrlReference.h"

#include <algorithm>

namespace bkf {

namespace {

using Clock = std::chrono::steady_clock;

bool is_redirect(std::uint16_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct RedirectingTransport::Chain {
    HttpRequest request;
    HttpDone done;
    std::string origin;
    HttpUrl url;
    Clock::time_point deadline;
    int redirects = 0;
    // Sends so far, as the request counts them: each hop's first send after a redirect is free.
    int sends = 0;
};

RedirectingTransport::RedirectingTransport(std::shared_ptr<HttpTransport> inner, int max_redirects)
    : m_inner(std::move(inner))
    , m_max_redirects(max_redirects)
{
}

void RedirectingTransport::get(HttpRequest request, HttpDone done)
{
    auto url = parse_http_url(request.url);
    if (!url) {
        done(TransportFailure{false, false, "not an http(s) URL", 0});
        return;
    }
    auto chain = std::make_shared<Chain>();
    chain->origin = url->origin();
    chain->url = std::move(*url);
    chain->deadline = Clock::now() + request.total_timeout;
    chain->request = std::move(request);
    chain->done = std::move(done);
    hop(std::move(chain));
}

void RedirectingTransport::hop(std::shared_ptr<Chain> chain)
{
    // Cast down to whole milliseconds, so a remainder under 1 ms already counts as timed out and
    // no hop starts with a zero time-out.
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(chain->deadline - Clock::now());
    if (left.count() <= 0) {
        chain->done(TransportFailure{true, false, "the exchange took longer than its time-out", chain->sends});
        return;
    }
    HttpRequest const& first = chain->request;
    HttpRequest request;
    request.url = chain->url.text();
    request.user_agent = first.user_agent;
    request.headers = first.headers;
    if (chain->url.origin() == chain->origin)
        request.headers.insert(request.headers.end(), first.origin_headers.begin(), first.origin_headers.end());
    request.connect_timeout = std::min(first.connect_timeout, left);
    request.total_timeout = left;
    request.max_body_bytes = first.max_body_bytes;
    // After a redirect the hop's first send is free, hence the extra 1. With max_sends 2 and one
    // send used before the redirect, the next hop gets 2 - 1 + 1 = 2; with both used it gets 1.
    request.max_sends = first.max_sends - chain->sends + (chain->redirects > 0 ? 1 : 0);
    request.cancel = first.cancel;
    m_inner->get(std::move(request),
                 [this, chain](HttpOutcome outcome) mutable { answered(std::move(chain), std::move(outcome)); });
}

void RedirectingTransport::answered(std::shared_ptr<Chain> chain, HttpOutcome outcome)
{
    int const hop_sends = std::visit([](auto const& o) { return o.sends; }, outcome);
    // Must run before redirects is raised, so that the first hop counts in full. Later hops lose
    // their free send: 2 sends count as 1, and a hop that failed before sending counts 0, not -1.
    chain->sends += chain->redirects > 0 ? std::max(hop_sends - 1, 0) : hop_sends;
    auto* response = std::get_if<HttpResponse>(&outcome);
    // A redirect status without a Location goes to the caller as an ordinary response.
    if (!response || !is_redirect(response->status) || !response->location) {
        std::visit([&](auto& o) { o.sends = chain->sends; }, outcome);
        chain->done(std::move(outcome));
        return;
    }
    auto const fail = [&](std::string detail) { chain->done(TransportFailure{false, false, std::move(detail), chain->sends}); };
    if (chain->redirects >= m_max_redirects)
        return fail("more than " + std::to_string(m_max_redirects) + " redirects");
    auto next = resolve_reference(chain->url, *response->location);
    if (!next)
        return fail("a redirect to something other than an http(s) URL");
    if (chain->url.scheme == "https" && next->scheme != "https")
        return fail("a redirect from https to http");
    ++chain->redirects;
    chain->url = std::move(*next);
    hop(std::move(chain));
}

}  // namespace bkf
