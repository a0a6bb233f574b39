/*
 * Fetches text from the API over an HttpTransport and turns each outcome into a body or an
 * ApiError. cached_get looks in the cache, then joins an equal request under way or leads a new
 * one through fetch_text, which sends, classifies and retries. The leader stores the body before
 * it settles, and settling wakes the callers that joined. The pending requests and the last
 * dataset each have their own mutex, and neither is held while waiters run.
 */
#include "core/api/ApiClient.h"

#include "core/Try.h"

#include "core/ServerId.h"
#include "core/api/BaseUrl.h"
#include "core/api/RetryAfter.h"
#include "core/concurrency/Await.h"
#include "core/text/Utf8.h"
#include "platform/Charset.h"

namespace bkf {

namespace {

struct ApiErrorDetail {
    std::string code;
    std::string message;
    std::string requestId;
};

struct ApiErrorBody {
    ApiErrorDetail error;
};

// Refuses control characters other than tab, above all CR and LF, which would end the header line
// and begin another. Bytes from 0x80 up pass.
bool is_valid_header_value(std::string_view value)
{
    for (char c : value) {
        auto const u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u == 0x7F))
            return false;
    }
    return true;
}

}  // namespace

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<ApiErrorDetail> {
    using R = ApiErrorDetail;
    static constexpr std::string_view name = "ApiErrorDetail";
    static constexpr auto fields = std::tuple{
        field<R>("code", &R::code),
        field<R>("message", &R::message),
        field<R>("requestId", &R::requestId),
    };
};

template <>
struct RecordTraits<ApiErrorBody> {
    using R = ApiErrorBody;
    static constexpr std::string_view name = "ApiErrorBody";
    // The error object is marked required, unlike the three texts inside it. When a body does not
    // decode, classify makes a message from the status instead.
    static constexpr auto fields = std::tuple{field<R>("error", &R::error, Requirement::Required)};
};

}  // namespace bkf::json

namespace bkf {

// Works byte by byte in the form encoding, where a space becomes a plus sign: "a b&é" in UTF-8
// gives "a+b%26%C3%A9".
std::string form_urlencode(std::string_view value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // Through unsigned char, since a negative char would shift to a negative index into hex.
        auto const u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '*' || u == '-' || u == '.'
            || u == '_') {
            out.push_back(c);
        } else if (u == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 0xF]);
        }
    }
    return out;
}

std::size_t max_body_bytes(std::string_view path)
{
    constexpr std::size_t kMiB = 1u << 20;
    // The path is compared without its query, so the filters of a list request do not change its
    // limit.
    if (path == "/v2/servers" || path.ends_with("/history"))
        return 8 * kMiB;
    return 2 * kMiB;
}

std::string decode_body_text(std::string body, std::optional<std::string> const& content_type)
{
    if (content_type) {
        std::string const lower = text::ascii_lower(*content_type);
        auto const at = lower.find("charset=");
        // The 8 is the length of "charset=". From text/html; charset="ISO-8859-1"; x=1 the steps
        // below take the part up to the semicolon, trim it and drop the quotes, leaving
        // iso-8859-1.
        if (at != std::string::npos) {
            std::string_view charset = std::string_view(lower).substr(at + 8);
            charset = charset.substr(0, charset.find(';'));
            charset = text::trim_ascii(charset);
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
            // Labels that browsers read as windows-1252, which agrees with ISO-8859-1 on every
            // printable character and also has the euro sign and the typographic quotes.
            if (charset == "iso-8859-1" || charset == "latin1" || charset == "l1" || charset == "us-ascii" || charset == "ascii"
                || charset == "windows-1252" || charset == "cp1252")
                charset = "windows-1252";
            // When the conversion fails, control falls through to the UTF-8 check below, so a
            // wrong or unknown label still yields text.
            if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
                if (auto converted = platform::convert_to_utf8(body, std::string(charset)))
                    return text::sanitize_utf8(*converted);
            }
        }
    }
    if (text::is_valid_utf8(body))
        return body;
    return text::sanitize_utf8(body);
}

ApiClient::ApiClient(std::string base_url, std::shared_ptr<HttpTransport> transport, ApiClientOptions options,
                     std::vector<std::string> headers)
    : m_base_url(std::move(base_url))
    , m_transport(std::move(transport))
    , m_options(std::move(options))
    , m_headers(std::move(headers))
{
    // The raw pointer is enough because the client itself holds the transport; the function must
    // not be called once the client is gone.
    if (!m_options.wait)
        m_options.wait = [transport = m_transport.get()](std::chrono::milliseconds d, Job job) {
            transport->after(d, std::move(job));
        };
    if (!m_options.now)
        m_options.now = [] { return ResponseCache::Clock::now(); };
}

ApiClient::~ApiClient() = default;

void ApiClient::stop() { m_transport->stop(); }

// Fails only for a bad base URL or when no system transport can be made. An unusable install id is
// no error: the header is just left out.
std::expected<std::unique_ptr<ApiClient>, ApiError> ApiClient::create(std::string_view base_url_candidate,
                                                                      std::string_view install_id, ApiClientOptions options)
{
    auto base = TRY(validate_base_url(base_url_candidate));

    std::vector<std::string> headers;
    // Text that is not UTF-8 becomes an empty id, which the id check below refuses.
    std::string_view const trimmed_id = text::is_valid_utf8(install_id) ? text::trim_unicode(install_id) : std::string_view{};
    if (is_valid_server_id(trimmed_id) && is_valid_header_value(trimmed_id))
        headers.push_back("X-Launcher-Install-Id: " + std::string(trimmed_id));

    // Copied out before options is moved into the client further down.
    std::shared_ptr<HttpTransport> transport = options.transport;
    if (!transport) {
        auto own = create_system_transport();
        if (!own)
            return std::unexpected(ApiError::build());
        transport = std::move(*own);
    }
    return std::unique_ptr<ApiClient>(
        new ApiClient(std::move(base), std::move(transport), std::move(options), std::move(headers)));
}

// Names and values go in unescaped and in the caller's order, so the same pairs in another order
// make another key. The base URL is not part of it, as the cache belongs to one client.
std::string ApiClient::cache_key(std::string_view path, QueryPairs const& query)
{
    std::string key(path);
    bool first = true;
    for (auto const& [name, value] : query) {
        key += first ? '?' : '&';
        first = false;
        key += name;
        key += '=';
        key += value;
    }
    return key;
}

// Escapes names and values but not the path, which must arrive ready for a URL.
std::string ApiClient::request_url(std::string_view path, QueryPairs const& query) const
{
    std::string url = m_base_url;
    url += path;
    bool first = true;
    for (auto const& [name, value] : query) {
        url += first ? '?' : '&';
        first = false;
        url += form_urlencode(name);
        url += '=';
        url += form_urlencode(value);
    }
    return url;
}

namespace {

int sends_of(HttpOutcome const& outcome)
{
    return std::visit([](auto const& o) { return o.sends; }, outcome);
}

std::expected<std::string, ApiError> classify(HttpOutcome outcome)
{
    if (auto* failure = std::get_if<TransportFailure>(&outcome))
        return std::unexpected(failure->timed_out ? ApiError::timeout() : ApiError::offline());

    auto& response = std::get<HttpResponse>(outcome);
    if (response.status >= 200 && response.status <= 299) {
        // An oversized body counts as a decode error, which fetch_text does not retry, whereas a
        // body that broke off counts as offline or timeout, which it does.
        if (response.body_too_large)
            return std::unexpected(ApiError::decode());
        if (response.body_failed)
            return std::unexpected(response.body_timed_out ? ApiError::timeout() : ApiError::offline());
        return decode_body_text(std::move(response.body), response.content_type);
    }
    if (response.status == 429) {
        // Stays empty when the reply has no Retry-After header.
        std::optional<std::uint64_t> delay;
        if (response.retry_after)
            delay = parse_retry_after(*response.retry_after);
        return std::unexpected(ApiError::rate_limited(delay));
    }

    bool const unreadable = response.body_failed || response.body_too_large;
    // An unreadable body is replaced by empty text, which is not JSON, so a 503 then reads "API
    // returned HTTP 503".
    std::string const body = unreadable ? std::string() : decode_body_text(std::move(response.body), response.content_type);
    std::string code;
    std::string message;
    std::string request_id;
    if (auto decoded = json::decode_json<ApiErrorBody>(body)) {
        code = std::move(decoded->error.code);
        message = std::move(decoded->error.message);
        request_id = std::move(decoded->error.requestId);
    } else {
        message = "API returned HTTP " + std::to_string(response.status);
    }
    if (response.status == 404)
        return std::unexpected(ApiError::not_found(message.empty() ? "Not found." : std::move(message)));
    return std::unexpected(ApiError::api(std::move(code), std::move(message), std::move(request_id), response.status));
}

}  // namespace

// Turns the transport's callback into something to await. The lambda may take request by reference
// because the parameter lives in this coroutine's frame until the await is over.
Task<HttpOutcome> ApiClient::exchange(HttpRequest request) const
{
    co_return co_await completion_of<HttpOutcome>(inline_executor(), [this, &request](Completion<HttpOutcome> done) {
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): a lambda, not a coroutine (see .clang-tidy)
        m_transport->get(std::move(request), [done = std::move(done)](HttpOutcome outcome) mutable { done(std::move(outcome)); });
    });
}

Task<void> ApiClient::pause(std::chrono::milliseconds delay) const
{
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): a lambda, not a coroutine (see .clang-tidy)
    co_await completion_of<void>(inline_executor(), [this, delay](Completion<void> done) {
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): a lambda, not a coroutine (see .clang-tidy)
        m_options.wait(delay, [done = std::move(done)]() mutable { done(); });
    });
}

Task<std::expected<std::string, ApiError>> ApiClient::fetch_text(std::string path, QueryPairs query) const
{
    // One budget for all attempts: a single exchange may use several sends, and each attempt is
    // told how many remain.
    int sends_left = kMaxSendsPerRequest;
    for (unsigned attempt = 0;; ++attempt) {
        HttpRequest request;
        request.url = request_url(path, query);
        request.user_agent = std::string(kUserAgent);
        request.origin_headers = m_headers;
        request.connect_timeout = m_options.connect_timeout;
        request.total_timeout = m_options.total_timeout;
        request.max_body_bytes = max_body_bytes(path);
        request.max_sends = sends_left;
        HttpOutcome outcome = co_await exchange(std::move(request));
        sends_left -= sends_of(outcome);
        // Has to be read here, because the next line moves the outcome away.
        bool const cancelled = std::holds_alternative<TransportFailure>(outcome) && std::get<TransportFailure>(outcome).cancelled;
        auto result = classify(std::move(outcome));
        if (result)
            co_return result;
        ApiError const& error = result.error();
        // Rate limits, decode errors and statuses below 500 go straight back, as sending again at
        // once would not help.
        bool const retryable = error.kind == ApiError::Kind::Offline || error.kind == ApiError::Kind::Timeout
            || (error.kind == ApiError::Kind::Api && error.status >= 500);
        // Attempts count from 0, so there are at most three.
        if (!retryable || cancelled || attempt >= 2 || sends_left <= 0)
            co_return result;
        // Waits 250 ms after the first attempt and 500 ms after the second.
        co_await pause(std::chrono::milliseconds(250) * (1u << attempt));
    }
}

Task<std::expected<SharedBody, ApiError>> ApiClient::cached_get(std::string path, QueryPairs query,
                                                                std::chrono::seconds lifetime) const
{
    std::string const key = cache_key(path, query);
    if (auto hit = m_cache.lookup(key, lifetime, m_options.now()))
        co_return hit;
    // The same request already on its way (the first page asked for at start, a second click)
    // is waited for instead of sent again.
    bool leading = false;
    {
        std::lock_guard lock(m_pending_mutex);
        // Inserting under the lock makes exactly one caller the leader for a key; the others find
        // the entry present.
        auto [entry, inserted] = m_pending.try_emplace(key);
        if (inserted)
            entry->second = std::make_shared<Pending>();
        leading = inserted;
    }
    if (!leading) {
        auto joined = co_await completion_of<std::optional<CachedResult>>(
            inline_executor(), [this, &key](Completion<std::optional<CachedResult>> done) {
                // Searching and adding the waiter happen under the lock that settle takes to
                // remove the entry, so a waiter is either in the list or sees that the entry is
                // gone. The lock is released before done, which may run the coroutine on this
                // thread.
                std::unique_lock lock(m_pending_mutex);
                auto entry = m_pending.find(key);
                if (entry == m_pending.end()) {
                    lock.unlock();
                    done(std::nullopt);
                    return;
                }
                entry->second->waiters.push_back(std::move(done));
            });
        // Joined callers share the leader's failure as well as its body. Those that came too late
        // and miss the cache fetch for themselves, without becoming leader.
        if (joined)
            co_return std::move(*joined);
        // The answer came between the two looks: it is in the cache, unless it failed.
        if (auto hit = m_cache.lookup(key, lifetime, m_options.now()))
            co_return hit;
    }
    // Whatever happens to this request, those waiting for it hear of it.
    struct Settle {
        ApiClient const* client;
        std::string const& key;
        bool leading;
        std::optional<CachedResult> result;
        // Runs however the coroutine ends, so the pending entry never outlives its leader; with no
        // result recorded, the waiters are told offline.
        ~Settle()
        {
            if (leading)
                client->settle(key, result ? *result : CachedResult(std::unexpected(ApiError::offline())));
        }
    } settle_on_exit{this, key, leading, std::nullopt};

    auto fetched = co_await fetch_text(path, query);
    // Recorded before CO_TRY returns, so that the waiters get the real error and not the offline
    // default.
    if (!fetched)
        settle_on_exit.result.emplace(std::unexpected(fetched.error()));
    CO_TRY(std::string text, std::move(fetched));
    static_assert(json::kParsePadding <= kBodySpareBytes);
    // Must come before the text becomes const and shared, since nobody may change it after that.
    json::reserve_parse_padding(text);
    auto body = std::make_shared<std::string const>(std::move(text));
    // Stored before settle_on_exit removes the entry, so a caller that finds the entry gone can
    // find the body here.
    m_cache.store(key, body, m_options.now(), lifetime);
    settle_on_exit.result.emplace(body);
    co_return body;
}

void ApiClient::settle(std::string const& key, CachedResult const& result) const
{
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(m_pending_mutex);
        auto entry = m_pending.find(key);
        if (entry == m_pending.end())
            return;
        pending = std::move(entry->second);
        // Removed before the waiters run and called outside the lock: a waiter may go on to
        // request the same key, which takes this mutex again.
        m_pending.erase(entry);
    }
    for (auto& waiter : pending->waiters)
        waiter(std::optional<CachedResult>(result));
}

void ApiClient::store_dataset(DatasetMeta const& dataset)
{
    std::lock_guard lock(m_dataset_mutex);
    m_last_dataset = dataset;
}

// Returns a copy made under the lock, empty until a dataset has been stored.
std::optional<DatasetMeta> ApiClient::last_dataset() const
{
    std::lock_guard lock(m_dataset_mutex);
    return m_last_dataset;
}

}  // namespace bkf
