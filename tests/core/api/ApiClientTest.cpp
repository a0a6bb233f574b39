/*
 * Tests the HTTP client layer: base URL rules, request headers, error kinds, retries, the response
 * cache, body limits and character sets. Most client tests use a Harness, which joins a loopback
 * server to a client whose clock and retry waits the test controls, so cache lifetimes and
 * back-off pass without real waiting. Requests go through fetch, or through cached when the cache
 * is involved, and both block until the answer is there. The server's request counts then show
 * what was retried, shared or served from the cache. RawServer is used where the connection itself
 * or the exact response matters, and the cache is also tested alone with times passed in.
 */
#include "core/api/ApiClient.h"
#include "core/api/BaseUrl.h"
#include "core/api/RetryAfter.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/RawServer.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace bkf;
using namespace std::chrono_literals;

namespace {

constexpr char const* kInstallId = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// A client against a loopback server with a hand-driven clock and recorded retry waits.
struct Harness {
    // Members are destroyed in reverse order, so the client lets go of its connections before the
    // server stops. The clock and wait functions hold a pointer to this object, which therefore
    // must not move.
    test::LoopbackServer server;
    ResponseCache::Clock::time_point now{};
    std::vector<std::chrono::milliseconds> waits;
    std::unique_ptr<ApiClient> client;

    explicit Harness(std::string install_id = kInstallId, std::chrono::milliseconds total_timeout = 12000ms)
    {
        ApiClientOptions options;
        options.now = [this] { return now; };
        // Records the delay and runs the retry at once, so a back-off of 250 ms and 500 ms costs
        // the test no time.
        options.wait = [this](std::chrono::milliseconds d, Job job) {
            waits.push_back(d);
            job();
        };
        options.total_timeout = total_timeout;
        auto created = ApiClient::create(server.origin(), install_id, std::move(options));
        EXPECT_TRUE(created.has_value());
        client = std::move(*created);
    }
};

// Turns the asynchronous call into a blocking one; this path does not use the cache.
std::expected<std::string, ApiError> fetch(ApiClient& client, std::string path, QueryPairs query)
{
    return wait_for(client.fetch_text(std::move(path), std::move(query)));
}

std::expected<SharedBody, ApiError> cached(ApiClient& client, std::string path, QueryPairs query, std::chrono::seconds lifetime)
{
    return wait_for(client.cached_get(std::move(path), std::move(query), lifetime));
}

}  // namespace

// Loopback pings are measured only for a service on this machine.
TEST(BaseUrl, NamesThisMachine)
{
    // The whole 127.x.x.x range counts, and the host is found after any user name and without
    // regard to case. The false cases look similar but are not loopback: a longer host name that
    // starts with the address, 1270 as first number, only three numbers, or the address in the
    // path.
    struct Case {
        char const* url;
        bool local;
    } const cases[] = {
        {"http://127.0.0.1:8080", true},
        {"http://127.42.0.9/api", true},
        {"http://LOCALHOST:1", true},
        {"http://[::1]:9", true},
        {"https://u@127.0.0.1", true},
        {"https://api.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://1270.0.0.1", false},
        {"http://10.0.0.1", false},
        {"http://[::2]", false},
        {"http://127.0.0", false},
        {"http://example.com/127.0.0.1", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(names_this_machine(c.url), c.local) << c.url;
}

TEST(BaseUrl, ValidationReasons)
{
    struct Case {
        std::string candidate;
        std::string expected;  // the base URL, or the full error text
    };
    // All closing slashes are removed first, so "///" is left empty and gets the error for an
    // empty URL. The scheme must be in lower case, and a path prefix is kept.
    Case const cases[] = {
        {"https://api.example.test///", "https://api.example.test"},
        {"http://127.0.0.1:8080/prefix", "http://127.0.0.1:8080/prefix"},
        {"///", "invalid API base URL: base URL is empty"},
        {"HTTPS://api.example.test", R"(invalid API base URL: "HTTPS://api.example.test" is not an http(s) URL)"},
        {"ftp://x", R"(invalid API base URL: "ftp://x" is not an http(s) URL)"},
        {"https://", R"(invalid API base URL: "https://" has no host)"},
        {"https:///x", R"(invalid API base URL: "https:///x" has no host)"},
        {"https://a.test?x=1", R"(invalid API base URL: "https://a.test?x=1" must be a bare origin, without query or fragment)"},
        {"https://a.test#f", R"(invalid API base URL: "https://a.test#f" must be a bare origin, without query or fragment)"},
        {"https://a .test", R"(invalid API base URL: "https://a .test" must be a bare origin, without query or fragment)"},
        {"a\"b", R"(invalid API base URL: "a\"b" is not an http(s) URL)"},
        {"https://\xe2", "https://\xe2"},  // found by fuzzing: a truncated character at the end
    };
    for (auto const& c : cases) {
        // Success and failure are folded into one string, so one column of the table can hold
        // either the resulting URL or the full error text.
        auto r = validate_base_url(c.candidate);
        EXPECT_EQ(r ? *r : r.error().text(), c.expected) << c.candidate;
    }
    // A value that is absent, blank or not valid UTF-8 falls back to the default address. Anything
    // else is only trimmed here and judged later by validate_base_url.
    EXPECT_EQ(base_url_candidate(std::nullopt), kDefaultApiBaseUrl);
    EXPECT_EQ(base_url_candidate("  \t "), kDefaultApiBaseUrl);
    EXPECT_EQ(base_url_candidate(" http://x.test "), "http://x.test");
    EXPECT_EQ(base_url_candidate("\xff"), kDefaultApiBaseUrl);
}

TEST(RetryAfter, OnlyPlainSecondCounts)
{
    struct Case {
        std::string value;
        std::optional<std::uint64_t> delay;
    };
    // Spaces around the number and a single plus sign are accepted. The largest 64-bit value is
    // still read exactly, while the 21-digit number does not fit and gives no delay instead of a
    // wrapped one. The date form of the header also gives none.
    Case const cases[] = {
        {" 30 ", 30},
        {"+30", 30},
        {"0", 0},
        {"-30", std::nullopt},
        {"abc", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"123456789012345678901", std::nullopt},  // 21 digits
        {"18446744073709551615", 18446744073709551615ull},
        {"", std::nullopt},
        {"3 0", std::nullopt},
        {"30\xc3\xa9", std::nullopt},
        {"++3", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_retry_after(c.value), c.delay) << c.value;
}

TEST(ApiClient, SendsHeadersAndEncodesQuery)
{
    Harness h;
    h.server.http().Get("/v2/servers", [](auto const&, auto& res) { res.set_content("{}", "application/json"); });
    auto body = fetch(*h.client, "/v2/servers", {{"search", "a b&c/é"}, {"page", "1"}});
    ASSERT_TRUE(body.has_value());
    auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Values are encoded as in a form: a space becomes +, & becomes %26, / becomes %2F, and é
    // becomes its two UTF-8 bytes. The pairs keep the order in which they were given.
    EXPECT_EQ(requests[0].target, "/v2/servers?search=a+b%26c%2F%C3%A9&page=1");
    EXPECT_EQ(requests[0].user_agent, "Brackenfield-launcher/0.1.0");
    EXPECT_EQ(requests[0].install_id, kInstallId);
}

TEST(ApiClient, LeavesOutAnInstallIdThatIsNoUuid)
{
    // The last text is a UUID with one digit missing. A bad id does not stop the client from being
    // made; the header is simply not sent.
    for (std::string id : {"", "not-an-id", "3f2504e0-4f89-11d3-9a0c-0305e82c330"}) {
        Harness h(id);
        h.server.http().Get("/x", [](auto const&, auto& res) { res.set_content("ok", "text/plain"); });
        ASSERT_TRUE(fetch(*h.client, "/x", {}).has_value());
        EXPECT_FALSE(h.server.requests().at(0).has_install_id) << id;
    }
    // Space and line break around a valid id are trimmed, and the clean id is sent.
    Harness padded(std::string("  ") + kInstallId + "\n");
    padded.server.http().Get("/x", [](auto const&, auto& res) { res.set_content("ok", "text/plain"); });
    ASSERT_TRUE(fetch(*padded.client, "/x", {}).has_value());
    EXPECT_EQ(padded.server.requests().at(0).install_id, kInstallId);
}

TEST(ApiClient, ClassifiesStatusesAndRetries)
{
    struct Case {
        int status;
        std::string body;
        std::string kind;
        std::string text;
        std::size_t requests;
        std::vector<std::chrono::milliseconds> waits;
    };
    // Only the 5xx answers are sent again, up to three requests with waits of 250 ms and 500 ms;
    // the 4xx answers end after one. An error body may be an object or an array with code, message
    // and request id in that order. Text after the JSON makes the body count as unreadable, which
    // leaves the plain status text with empty brackets. For 404, a readable error without a
    // message gives "Not found.", and 429 ignores the body.
    std::vector<Case> const cases = {
        {500, "oops", "api", "API returned HTTP 500 ()", 3, {250ms, 500ms}},
        {503, R"({"error":{"code":"C","message":"M","requestId":"r"}})", "api", "M (C)", 3, {250ms, 500ms}},
        {503, R"([["C","M","r"]])", "api", "M (C)", 3, {250ms, 500ms}},
        {400, R"({"error":{"code":"bad","message":"Bad query"}})", "api", "Bad query (bad)", 1, {}},
        {400, R"({"error":{}} trailing)", "api", "API returned HTTP 400 ()", 1, {}},
        {404, R"({"error":{"code":"nf"}})", "not_found", "Not found.", 1, {}},
        {404, R"({"error":{"message":"No such server"}})", "not_found", "No such server", 1, {}},
        {404, "<html>", "not_found", "API returned HTTP 404", 1, {}},
        {429, "ignored", "rate_limited", "rate limited by the Brackenfield API", 1, {}},
    };
    for (auto const& c : cases) {
        // A new harness for each case, so request counts and recorded waits start from nothing.
        Harness h;
        h.server.http().Get("/x", [&](auto const&, auto& res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        auto r = fetch(*h.client, "/x", {});
        ASSERT_FALSE(r.has_value()) << c.status << c.body;
        EXPECT_EQ(r.error().kind_name(), c.kind) << c.body;
        EXPECT_EQ(r.error().text(), c.text) << c.body;
        EXPECT_EQ(h.server.count("/x"), c.requests) << c.body;
        EXPECT_EQ(h.waits, c.waits) << c.body;
    }
}

TEST(ApiClient, RateLimitDelayFromHeader)
{
    Harness h;
    h.server.http().Get("/x", [](auto const&, auto& res) {
        res.status = 429;
        res.set_header("Retry-After", "  30  ");
    });
    // No wait function call is needed here: the delay is handed to the caller in the error, and
    // the client does not sit it out itself.
    auto r = fetch(*h.client, "/x", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().retry_after_secs, 30u);
}

TEST(ApiClient, RecoversAfterATransientFailure)
{
    Harness h;
    std::atomic<int> calls = 0;
    h.server.http().Get("/x", [&](auto const&, auto& res) {
        if (calls++ == 0)
            res.status = 502;
        else
            res.set_content("fine", "text/plain");
    });
    auto r = fetch(*h.client, "/x", {});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, "fine");
    // One wait means that the retry stopped as soon as an answer was good.
    EXPECT_EQ(h.waits, std::vector<std::chrono::milliseconds>{250ms});
}

TEST(ApiClient, OfflineAndTimeout)
{
    // A port that was just free: nothing listens there.
    int port = 0;
    {
        test::LoopbackServer gone;
        port = gone.port();
    }
    std::vector<std::chrono::milliseconds> waits;
    ApiClientOptions options;
    options.wait = [&](std::chrono::milliseconds d, Job job) {
        waits.push_back(d);
        job();
    };
    auto client = ApiClient::create("http://127.0.0.1:" + std::to_string(port), "", options);
    ASSERT_TRUE(client.has_value());
    auto r = fetch(**client, "/x", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind_name(), "offline");
    // Two waits stand for three attempts: a refused connection is retried like a 5xx answer.
    EXPECT_EQ(waits.size(), 2u);

    // A server that never finishes its answer hits the overall time-out.
    Harness slow("", 300ms);
    slow.server.http().Get("/hang", [](auto const&, auto& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset == 0)
                sink.write("partial", 7);
            std::this_thread::sleep_for(50ms);
            return true;
        });
    });
    auto t = fetch(*slow.client, "/hang", {});
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().kind_name(), "timeout");
    // A time-out is retried too. Three requests reach the server although the first one used up
    // its 300 ms, so the limit holds for each attempt and not for all of them together.
    EXPECT_EQ(slow.server.count("/hang"), 3u);
}

TEST(ApiClient, BodiesAreDecodedToValidUtf8)
{
    Harness h;
    h.server.http().Get("/bad", [](auto const&, auto& res) {
        // The text is split because b is a hex digit and would otherwise be read as part of the
        // \xff escape.
        res.set_content("a\xff"
                        "b",
                        "application/json");
    });
    h.server.http().Get("/latin", [](auto const&, auto& res) { res.set_content("caf\xe9", "text/plain; charset=ISO-8859-1"); });
    // A byte that is not valid UTF-8 becomes the replacement character and the text around it is
    // kept. Below, the declared character set is used, so the byte e9 becomes a proper é.
    EXPECT_EQ(*fetch(*h.client, "/bad", {}),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(*fetch(*h.client, "/latin", {}), "caf\xc3\xa9");
}

TEST(ApiClient, CacheLifetimeKeysAndErrors)
{
    Harness h;
    std::atomic<int> failing = 0;
    h.server.http().Get("/v2/servers", [&](auto const& req, auto& res) {
        // Each count makes one request fail with 400. That status is not retried, so one failure
        // costs exactly one request.
        if (failing > 0) {
            --failing;
            res.status = 400;
            return;
        }
        res.set_content("body:" + req.get_param_value("search"), "application/json");
    });
    QueryPairs const query{{"page", "1"}, {"search", "a b"}};
    // The key holds the raw values, not the encoded ones that go into the URL.
    EXPECT_EQ(ApiClient::cache_key("/v2/servers", query), "/v2/servers?page=1&search=a b");
    ASSERT_TRUE(cached(*h.client, "/v2/servers", query, 15s).has_value());
    h.now += 10s;
    ASSERT_TRUE(cached(*h.client, "/v2/servers", query, 15s).has_value());
    EXPECT_EQ(h.server.count("/v2/servers"), 1u);
    h.now += 6s;  // 16 s after storing; a hit did not refresh the time
    ASSERT_TRUE(cached(*h.client, "/v2/servers", query, 15s).has_value());
    EXPECT_EQ(h.server.count("/v2/servers"), 2u);

    // Same pairs in another order are another key.
    ASSERT_TRUE(cached(*h.client, "/v2/servers", {{"search", "a b"}, {"page", "1"}}, 15s).has_value());
    EXPECT_EQ(h.server.count("/v2/servers"), 3u);

    // Errors are never cached.
    failing = 1;
    QueryPairs const other{{"page", "2"}};
    EXPECT_FALSE(cached(*h.client, "/v2/servers", other, 15s).has_value());
    EXPECT_TRUE(cached(*h.client, "/v2/servers", other, 15s).has_value());
    // Three requests came before; the failed one and the one after it make five. Had the error
    // been cached, the second call would have failed as well without reaching the server.
    EXPECT_EQ(h.server.count("/v2/servers"), 5u);
}

TEST(ResponseCache, EvictsTheEarliestStoredEntry)
{
    ResponseCache cache;
    ResponseCache::Clock::time_point t{};
    auto body = [](std::string text) { return std::make_shared<std::string const>(std::move(text)); };
    // Fills the cache to its limit of 256 entries, with k0 stored earliest and each later key one
    // second younger.
    for (int i = 0; i < 256; ++i)
        cache.store("k" + std::to_string(i), body("v"), t + std::chrono::seconds(i));
    cache.store("k5", body("again"), t + 1000s);  // an existing key: nothing evicted
    EXPECT_EQ(cache.size(), 256u);
    EXPECT_TRUE(cache.lookup("k0", 1h, t + 300s));
    // Entry 257 pushes out k0 alone, as the lookup of k1 shows. The successful lookup of k0 just
    // before did not protect it: the time of storing decides, not the last use.
    cache.store("new", body("v"), t + 1001s);
    EXPECT_EQ(cache.size(), 256u);
    EXPECT_FALSE(cache.lookup("k0", 1h, t + 300s));
    EXPECT_TRUE(cache.lookup("k1", 1h, t + 300s));
    EXPECT_EQ(*cache.lookup("k5", 1h, t + 1000s), "again");
}

// A busy minute (hundreds of list pages and charts) must not keep its answers all evening.
TEST(ResponseCache, EntriesPastTheirLifetimeGoAtTheNextStore)
{
    ResponseCache cache;
    ResponseCache::Clock::time_point t{};
    auto body = [](std::size_t n) { return std::make_shared<std::string const>(std::string(n, 'x')); };
    cache.store("list", body(400), t, 15s);
    cache.store("sites", body(100), t, 1h);
    // Without a lifetime an entry does not expire by itself.
    cache.store("kept", body(10), t);
    EXPECT_TRUE(cache.lookup("list", 15s, t + 14s));
    // An entry expires when its age reaches its lifetime, so list goes at exactly 15 s. What stays
    // is sites with 100 bytes, kept with 10 and chart with 50, together 160.
    cache.store("chart", body(50), t + 15s, 60s);
    EXPECT_FALSE(cache.lookup("list", 15s, t + 15s));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.bytes(), 160u);
    // After two hours sites and chart are both past their lifetime, which leaves 10 bytes of kept
    // and 1 of later.
    cache.store("later", body(1), t + 2h, 60s);
    EXPECT_EQ(cache.size(), 2u);  // the one stored for ever, and the new one
    EXPECT_EQ(cache.bytes(), 11u);
}

// libcurl sends a request again on its own when a kept-alive connection closes without an
// answer; that counts towards the three requests of one logical request.
TEST(ApiClient, AtMostThreeRequestsWhenKeptConnectionsCloseUnanswered)
{
    // Each connection answers its first request with a 500 and closes on the next one.
    test::RawServer server([](int, int request) -> std::optional<std::string> {
        // The number counts requests within one connection, so a new connection gets a 500 again
        // and a reused one is closed without an answer.
        if (request == 0)
            return test::RawServer::response(500);
        return std::nullopt;
    });
    ApiClientOptions options;
    options.wait = [](std::chrono::milliseconds, Job job) { job(); };
    auto client = ApiClient::create(server.origin(), "", options);
    ASSERT_TRUE(client.has_value());
    auto r = fetch(**client, "/x", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "API returned HTTP 500 ()");
    // For example, the first attempt gets a 500, the retry on the kept connection is closed
    // unanswered, and libcurl's own repeat on a new connection gets another 500. Those are three
    // requests, so no further retry may follow although only two attempts were made.
    EXPECT_EQ(server.requests(), 3);
}

// Redirects are followed as part of one attempt: a chain of hops costs no retries, and a
// redirect in front of a failing answer keeps that answer's three attempts and its message.
TEST(ApiClient, RedirectHopsAreNotCountedAsAttempts)
{
    Harness h;
    // The target is captured by value because the handlers run long after the loop variables are
    // gone.
    for (auto const& [from, to] : {std::pair{"/a", "/b"}, {"/b", "/c"}, {"/c", "/d"}})
        h.server.http().Get(from, [to](auto const&, auto& res) { res.set_redirect(to, 302); });
    h.server.http().Get("/d", [](auto const&, auto& res) { res.set_content("landed", "text/plain"); });
    auto const chain = fetch(*h.client, "/a", {});
    ASSERT_TRUE(chain.has_value()) << chain.error().text();
    EXPECT_EQ(*chain, "landed");
    EXPECT_TRUE(h.waits.empty());

    h.server.http().Get("/moved", [](auto const&, auto& res) { res.set_redirect("/busy", 302); });
    h.server.http().Get("/busy", [](auto const&, auto& res) {
        res.status = 503;
        res.set_content(R"({"error":{"code":"maintenance","message":"Back soon"}})", "application/json");
    });
    auto const failing = fetch(*h.client, "/moved", {});
    ASSERT_FALSE(failing.has_value());
    EXPECT_EQ(failing.error().text(), "Back soon (maintenance)");
    // Each attempt starts again at the first address, so both addresses are asked three times. The
    // waits are those of a plain 503.
    EXPECT_EQ(h.server.count("/moved"), 3u);
    EXPECT_EQ(h.server.count("/busy"), 3u);
    EXPECT_EQ(h.waits, (std::vector<std::chrono::milliseconds>{250ms, 500ms}));
}

namespace {

// Compresses in a single call. The value 31 asks zlib for its largest window, 15, plus 16 for a
// gzip header; deflateBound gives enough room for the whole result, so one deflate with Z_FINISH
// completes it. The string is then cut to the bytes really written.
std::string gzip(std::string const& plain)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, plain.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

// A body is bounded while it is read, after decompression: larger ones are "decode" (never
// retried, never cached), and an error body that is too large reads as no body.
TEST(ApiClient, BodiesAreBoundedWhileTheyAreRead)
{
    // A single server's page may have 2 MiB, while the list and a server's history may have 8 MiB.
    std::size_t const limit = max_body_bytes("/v2/servers/x");
    ASSERT_EQ(limit, 2u << 20);
    EXPECT_EQ(max_body_bytes("/v2/servers"), 8u << 20);
    EXPECT_EQ(max_body_bytes("/v2/servers/x/history"), 8u << 20);

    // 32 MiB of one repeated character shrink to less than 1 MiB, which is under the limit on the
    // wire. Only counting the bytes after decompression can catch it.
    std::string const bomb = gzip(std::string(32u << 20, '['));
    ASSERT_LT(bomb.size(), 1u << 20);
    test::RawServer raw([&](int, int) -> std::optional<std::string> {
        return test::RawServer::response(200, bomb, "Content-Encoding: gzip\r\nContent-Type: application/json\r\n");
    });
    Harness h;
    // Exactly at the limit is still accepted; the next address sends one byte more.
    h.server.http().Get("/v2/servers/fits",
                        [&](auto const&, auto& res) { res.set_content(std::string(limit, ' '), "application/json"); });
    h.server.http().Get("/v2/servers/large",
                        [&](auto const&, auto& res) { res.set_content(std::string(limit + 1, ' '), "application/json"); });
    // This body has no end and no announced length, so the client has to break off while reading.
    // The write fails once the connection is closed, and returning that result ends the provider.
    h.server.http().Get("/v2/servers/endless", [](auto const&, auto& res) {
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            static std::string const chunk(64 << 10, ' ');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    h.server.http().Get("/v2/servers/failing", [&](auto const&, auto& res) {
        res.status = 400;
        // The JSON is well formed, but the message alone fills the limit and the text around it
        // goes over. The error then reads as if no body had come, without code or message.
        res.set_content(R"({"error":{"code":"c","message":")" + std::string(limit, 'm') + "\"}}", "application/json");
    });
    EXPECT_TRUE(cached(*h.client, "/v2/servers/fits", {}, 15s).has_value());
    for (std::string path : {"/v2/servers/large", "/v2/servers/endless"}) {
        auto r = cached(*h.client, path, {}, 15s);
        ASSERT_FALSE(r.has_value()) << path;
        EXPECT_EQ(r.error().kind_name(), "decode") << path;
        EXPECT_EQ(h.server.count(path), 1u) << path;
    }
    auto failing = fetch(*h.client, "/v2/servers/failing", {});
    EXPECT_EQ(failing.error().text(), "API returned HTTP 400 ()");

    // This client keeps the default options, with real waits between retries. None occur, because
    // a body that is too large is not asked for again, as the request count confirms.
    auto client = ApiClient::create(raw.origin(), "");
    auto inflated = fetch(**client, "/v2/servers/bomb", {});
    ASSERT_FALSE(inflated.has_value());
    EXPECT_EQ(inflated.error().kind_name(), "decode");
    EXPECT_EQ(raw.requests(), 1);
}

TEST(ApiClient, EveryCharsetTheSystemKnowsIsDecoded)
{
    struct Case {
        std::string content_type;
        std::string body;
        std::string text;
    };
    // The UTF-16 texts contain zero bytes and are therefore built with an explicit length. Plain
    // utf-16 takes its byte order from the mark at the start, which is not part of the result. An
    // unknown set is read as UTF-8, and whatever cannot be decoded becomes the replacement
    // character.
    Case const cases[] = {
        {"text/plain; charset=windows-1252", "\x80 caf\xe9", "\xe2\x82\xac caf\xc3\xa9"},
        {"text/plain; charset=ISO-8859-1", "\x93q\x94", "\xe2\x80\x9cq\xe2\x80\x9d"},  // read as windows-1252, as browsers do
        {"text/plain; charset=\"koi8-r\"", "\xf0\xd2\xc9\xd7\xc5\xd4", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"application/json; charset=utf-16", std::string("\xff\xfe{\0}\0", 6), "{}"},
        {"application/json; charset=UTF-16BE", std::string("\0\"\0\xe9\0\"", 6), "\"\xc3\xa9\""},
        {"text/plain; charset=no-such-set", "a\xff", "a\xef\xbf\xbd"},
        {"text/plain; charset=utf-16le", std::string("a\0\0\xd8", 4), "a\xef\xbf\xbd"},  // a lone surrogate
    };
    for (auto const& c : cases)
        EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.content_type;
}

TEST(ResponseCache, IsBoundedInBytes)
{
    ResponseCache cache(1000);
    ResponseCache::Clock::time_point t{};
    // Builds a string of the given size, so the byte totals below follow directly from the numbers
    // passed in.
    auto body = [](std::size_t size) { return std::make_shared<std::string const>(size, 'x'); };
    cache.store("a", body(400), t);
    cache.store("b", body(400), t + 1s);
    // Three bodies of 400 would make 1200 bytes against a limit of 1000; dropping one brings the
    // total to 800.
    cache.store("c", body(400), t + 2s);  // evicts a, stored earliest
    EXPECT_EQ(cache.bytes(), 800u);
    EXPECT_FALSE(cache.lookup("a", 1h, t + 3s));
    EXPECT_TRUE(cache.lookup("b", 1h, t + 3s));
    // A body larger than the whole limit is turned away before anything is evicted for it, so the
    // total stays at 800.
    cache.store("huge", body(1001), t + 3s);  // never kept
    EXPECT_FALSE(cache.lookup("huge", 1h, t + 4s));
    EXPECT_EQ(cache.bytes(), 800u);
    // Storing under an existing key replaces the old size instead of adding to it: 800 less 400
    // plus 100 gives 500.
    cache.store("b", body(100), t + 4s);
    EXPECT_EQ(cache.bytes(), 500u);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(ApiClient, TheSameRequestOnItsWayIsWaitedForNotSentAgain)
{
    Harness h;
    std::atomic<int> hits = 0;
    std::promise<void> release;
    // A shared future, because the handlers for both paths wait on it and may do so on different
    // threads.
    std::shared_future<void> released = release.get_future().share();
    h.server.http().Get("/v2/servers", [&](auto const&, auto& res) {
        ++hits;
        released.wait();
        res.set_content(R"({"data":[]})", "application/json");
    });
    h.server.http().Get("/v2/gone", [&](auto const&, auto& res) {
        ++hits;
        released.wait();
        res.status = 404;
        res.set_content(R"({"error":{"code":"not_found","message":"Gone."}})", "application/json");
    });

    std::vector<std::future<std::expected<SharedBody, ApiError>>> answers;
    for (std::string const path : {"/v2/servers", "/v2/servers", "/v2/servers", "/v2/gone", "/v2/gone"}) {
        // Held by a shared pointer so that the callback keeps the promise alive after this turn of
        // the loop has ended.
        auto promise = std::make_shared<std::promise<std::expected<SharedBody, ApiError>>>();
        answers.push_back(promise->get_future());
        // Each runs here until its first wait: the first of a path sends, the others join it.
        start_here(h.client->cached_get(path, {{"page", "1"}}, 30s),
                   [promise](std::optional<std::expected<SharedBody, ApiError>> value, std::exception_ptr const&) {
                       promise->set_value(value ? std::move(*value) : std::unexpected(ApiError::offline()));
                   });
    }
    // The server answers only now, after all five calls have been started. If it answered earlier,
    // a later call could be served from the cache and the test would not show that calls join one
    // another.
    release.set_value();
    std::vector<std::expected<SharedBody, ApiError>> got;
    for (auto& answer : answers)
        got.push_back(answer.get());
    // Five calls, two paths, two requests. The waiting calls get the same outcome, a failure
    // included, and on success the same body object and not a copy.
    EXPECT_EQ(hits.load(), 2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(got[i].has_value()) << i;
        EXPECT_EQ(got[i]->get(), got[0]->get()) << "one body, shared";
    }
    for (int i = 3; i < 5; ++i) {
        ASSERT_FALSE(got[i].has_value()) << i;
        EXPECT_EQ(got[i].error().kind, ApiError::Kind::NotFound);
    }
    // A failure is not kept: the next request goes out again.
    EXPECT_FALSE(cached(*h.client, "/v2/gone", {{"page", "1"}}, 30s).has_value());
    EXPECT_EQ(hits.load(), 3);
}

// A look-up that never ends holds no other exchange: the one it belongs to ends at its
// time-out, and the transport goes on with the rest at once. Runs where the system's resolver
// never answers (tests/smoke/dns_blackhole.sh).
TEST(HttpTransport, AHangingLookupHoldsNoOtherExchange)
{
    if (!std::getenv("BKF_TEST_DNS_BLACKHOLE"))
        GTEST_SKIP() << "needs a resolver that never answers (tests/smoke/dns_blackhole.sh)";
    test::LoopbackServer server;
    server.http().Get("/ok", [](auto const&, auto& res) { res.set_content("yes", "text/plain"); });
    auto transport = create_system_transport();
    ASSERT_TRUE(transport);
    auto request = [](std::string url, std::chrono::milliseconds timeout) {
        HttpRequest r;
        r.url = std::move(url);
        r.total_timeout = timeout;
        return r;
    };
    for (int i = 0; i < 3; ++i) {
        // Each round uses a new host name, so each needs a look-up of its own and three are left
        // hanging before the normal request is made.
        HttpOutcome hung =
            get_and_wait(**transport, request("http://lookup-" + std::to_string(i) + ".hangs-forever.example/", 300ms));
        ASSERT_TRUE(std::holds_alternative<TransportFailure>(hung));
        EXPECT_TRUE(std::get<TransportFailure>(hung).timed_out);
    }
    auto const started = std::chrono::steady_clock::now();
    HttpOutcome answered = get_and_wait(**transport, request(server.origin() + "/ok", 10s));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(answered));
    EXPECT_EQ(std::get<HttpResponse>(answered).body, "yes");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    auto const stopping = std::chrono::steady_clock::now();
    (*transport)->stop();
    // Stopping has to be quick as well, although those look-ups have not come back.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
}

// The install id goes to the service's own origin only: a redirect to another origin (another
// port here, another host in the field) is followed without it.
TEST(ApiClient, TheInstallIdStaysWithTheService)
{
    // Declared first, so it stops after the client has let go of its connection.
    test::LoopbackServer elsewhere;
    Harness h;
    elsewhere.http().Get("/final", [](auto const&, auto& res) { res.set_content(R"({"status":"ok"})", "application/json"); });
    // The port differs, and that alone makes it another origin although the host is the same.
    h.server.http().Get("/v2/status", [&](auto const&, auto& res) { res.set_redirect(elsewhere.origin() + "/final", 302); });
    ASSERT_TRUE(fetch(*h.client, "/v2/status", {}).has_value());
    ASSERT_EQ(h.server.requests().size(), 1u);
    EXPECT_TRUE(h.server.requests()[0].has_install_id);
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].has_install_id);
    // Only the install id is held back; the user agent goes along with the redirect.
    EXPECT_EQ(elsewhere.requests()[0].user_agent, h.server.requests()[0].user_agent);
}
