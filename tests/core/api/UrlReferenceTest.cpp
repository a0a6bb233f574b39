/*
 * Checks how a Location is turned into an absolute URL, how origins are compared, and how
 * RedirectingTransport uses both while following a chain. The URL tests run tables through
 * parse_http_url and resolve_reference. The redirect tests put a scripted transport beneath the
 * real one, which answers in order and keeps each request, so they can assert on what was sent at
 * each hop as well as on the final outcome. Everything runs synchronously, inside the call to
 * get().
 */
#include "core/api/UrlReference.h"
#include "core/api/RedirectingTransport.h"

#include <gtest/gtest.h>

using namespace bkf;

// The examples of RFC 3986 section 5.4, with the fragment dropped and an empty path written "/".
TEST(UrlReference, ResolvesAsTheStandardSays)
{
    auto const base = parse_http_url("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    struct Case {
        char const* reference;
        char const* resolved;
    };
    // A relative path replaces what follows the last slash of the base path: "../g" starts from
    // /b/c/, drops c and gives /b/g. In "../../../g" the third ".." has nothing left to remove, so
    // the result stays at /g. An empty reference or a bare fragment keeps the base query, "?y"
    // replaces it, and "g" drops it. The last rows go beyond the standard's examples: the scheme
    // is lowercased but the host keeps its case, spaces and non-ASCII bytes are percent-encoded,
    // and outer blanks are stripped.
    Case const cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g/"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"g?y#s", "http://a/b/c/g?y"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"https://other:8443/x?y", "https://other:8443/x?y"},
        {"HTTP://A/x", "http://A/x"},
        {"a b/\xC3\xBC", "http://a/b/c/a%20b/%C3%BC"},
        {"  /padded  ", "http://a/padded"},
    };
    for (auto const& c : cases) {
        auto const resolved = resolve_reference(*base, c.reference);
        ASSERT_TRUE(resolved) << c.reference;
        EXPECT_EQ(resolved->text(), c.resolved) << c.reference;
    }
    // Refused are schemes other than http and https, a URL carrying user info, and one with an
    // empty host. "g:h" parses as a scheme, so it must not be taken for a relative path.
    for (char const* other : {"g:h", "ftp://a/x", "javascript:alert(1)", "mailto:a@b", "http://user:pw@a/", "http:///x"})
        EXPECT_FALSE(resolve_reference(*base, other)) << other;
}

TEST(UrlReference, OriginsCompareSchemeHostAndPort)
{
    struct Case {
        char const* url;
        char const* origin;
    };
    // The host is lowercased here, unlike in text(), and a port is dropped only when it is the
    // default of its own scheme: 443 disappears from https but stays on http.
    Case const cases[] = {
        {"http://A.Example:80/x", "http://a.example"},
        {"https://a.example:443", "https://a.example"},
        {"https://a.example:8443/", "https://a.example:8443"},
        {"http://a.example:443/", "http://a.example:443"},
        {"http://[::1]:80/", "http://[::1]"},
        {"http://127.0.0.1:8787/v2", "http://127.0.0.1:8787"},
    };
    for (auto const& c : cases) {
        auto const url = parse_http_url(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->origin(), c.origin) << c.url;
    }
}

namespace {

// A transport that answers from a script and records what it was asked.
struct ScriptedTransport final : HttpTransport {
    std::vector<HttpResponse> answers;
    std::vector<HttpRequest> asked;
    void get(HttpRequest request, HttpDone done) override
    {
        // The request is recorded before `done` runs, because `done` may call get() again for the
        // next hop. Its position picks the answer, so the first request gets answers[0], and a
        // request beyond the script makes at() throw.
        asked.push_back(std::move(request));
        done(answers.at(asked.size() - 1));
    }
    // The delay is ignored and the job runs at once, so no test waits.
    void after(std::chrono::milliseconds, Job job) override { job(); }
    void stop() override { }
};

// `sends` is how often the request went out to get this answer; above 1 it stands for silent
// re-sends by the inner transport.
HttpResponse redirect(std::string location, int sends = 1)
{
    HttpResponse r;
    r.status = 302;
    r.location = std::move(location);
    r.sends = sends;
    return r;
}

HttpResponse ok(int sends = 1)
{
    HttpResponse r;
    r.status = 200;
    r.body = "{}";
    r.sends = sends;
    return r;
}

// Works only with a transport that answers before get() returns: the callback writes to a local by
// reference, and the optional is dereferenced without a check.
HttpOutcome fetch_through(std::shared_ptr<ScriptedTransport> const& inner, HttpRequest request)
{
    RedirectingTransport redirecting(inner);
    std::optional<HttpOutcome> outcome;
    redirecting.get(std::move(request), [&](HttpOutcome o) { outcome = std::move(o); });
    return std::move(*outcome);
}

HttpRequest request_to(std::string url)
{
    HttpRequest r;
    r.url = std::move(url);
    r.user_agent = "test";
    r.headers = {"Accept: application/json"};
    // Kept apart from `headers` so that it can be withheld per hop: a request carries two headers
    // at its own origin and one elsewhere.
    r.origin_headers = {"X-Launcher-Install-Id: 3f2504e0-4f89-11d3-9a0c-0305e82c3301"};
    r.max_sends = 3;
    return r;
}

}  // namespace

// The install id goes to the service's own origin only, however the chain wanders, and a
// chain that would leave https is refused.
TEST(RedirectingTransport, OriginHeadersStayWithTheirOrigin)
{
    auto inner = std::make_shared<ScriptedTransport>();
    // The chain takes a relative hop on the same origin, leaves for another host and port, and
    // returns. The header counts 2, 2, 1, 2 show that the origin header is compared with the
    // starting origin at each hop, not lost for good after the first departure.
    inner->answers = {redirect("/moved"), redirect("http://127.0.0.2:9/final"), redirect("http://127.0.0.1:8787/back"), ok()};
    auto outcome = fetch_through(inner, request_to("http://127.0.0.1:8787/v2/servers"));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    EXPECT_EQ(std::get<HttpResponse>(outcome).status, 200);
    ASSERT_EQ(inner->asked.size(), 4u);
    std::vector<std::string> urls;
    std::vector<std::size_t> header_counts;
    for (auto const& r : inner->asked) {
        urls.push_back(r.url);
        header_counts.push_back(r.headers.size());
    }
    EXPECT_EQ(urls,
              (std::vector<std::string>{"http://127.0.0.1:8787/v2/servers", "http://127.0.0.1:8787/moved",
                                        "http://127.0.0.2:9/final", "http://127.0.0.1:8787/back"}));
    EXPECT_EQ(header_counts, (std::vector<std::size_t>{2, 2, 1, 2}));

    struct Refused {
        char const* from;
        char const* to;
    };
    for (auto const& c : {Refused{"https://api.example/v2", "http://api.example/v2"}, Refused{"https://api.example/", "ftp://x/"},
                          Refused{"http://api.example/", "file:///etc/passwd"}}) {
        auto refusing = std::make_shared<ScriptedTransport>();
        refusing->answers = {redirect(c.to)};
        auto refused = fetch_through(refusing, request_to(c.from));
        EXPECT_TRUE(std::holds_alternative<TransportFailure>(refused)) << c.to;
        // One recorded request means the refused target was never contacted.
        EXPECT_EQ(refusing->asked.size(), 1u);
    }
}

// Hops are part of one send; a silent re-send on any hop counts, and a chain is bounded.
TEST(RedirectingTransport, HopsAreNoSendsAndChainsAreBounded)
{
    auto inner = std::make_shared<ScriptedTransport>();
    // With 3 sends allowed, the first hop uses 2, so one re-send is spent and 2 remain. The second
    // hop goes out once and costs nothing, leaving 2 for the third. The total reported is 1 plus
    // the re-sends of the first and third hops, which makes 3.
    inner->answers = {redirect("/a", 2), redirect("/b"), ok(2)};
    auto outcome = fetch_through(inner, request_to("http://s/"));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    EXPECT_EQ(std::get<HttpResponse>(outcome).sends, 3);
    std::vector<int> allowed;
    for (auto const& r : inner->asked)
        allowed.push_back(r.max_sends);
    EXPECT_EQ(allowed, (std::vector<int>{3, 2, 2}));

    auto looping = std::make_shared<ScriptedTransport>();
    // Eleven answers cover the first request and ten followed redirects; the eleventh redirect
    // must end in a failure, as a twelfth request would run off the script.
    for (int i = 0; i < 11; ++i)
        looping->answers.push_back(redirect("/again"));
    auto endless = fetch_through(looping, request_to("http://s/"));
    ASSERT_TRUE(std::holds_alternative<TransportFailure>(endless));
    EXPECT_EQ(looping->asked.size(), 11u);

    // A redirect without a Location, and a 304, are answers like any other.
    auto plain = std::make_shared<ScriptedTransport>();
    // `location` stays empty, so there is nowhere to go and the 301 itself reaches the caller as a
    // response, not as a TransportFailure.
    HttpResponse no_location;
    no_location.status = 301;
    plain->answers = {no_location};
    auto kept = fetch_through(plain, request_to("http://s/"));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(kept));
    EXPECT_EQ(std::get<HttpResponse>(kept).status, 301);
}
