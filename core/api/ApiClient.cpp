#include "core/api/ApiClient.h"

#include "core/ServerId.h"
#include "core/api/BaseUrl.h"
#include "core/api/CurlTransport.h"
#include "core/api/RetryAfter.h"
#include "core/text/Utf8.h"

#include <thread>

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
    static constexpr auto fields = std::tuple{field<R>("error", &R::error, Presence::Required)};
};

}  // namespace bkf::json

namespace bkf {

std::string form_urlencode(std::string_view value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        auto const u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '*' || u == '-'
            || u == '.' || u == '_') {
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

std::string decode_body_text(std::string_view body, std::optional<std::string> const& content_type)
{
    if (content_type) {
        std::string const lower = text::ascii_lower(*content_type);
        auto const at = lower.find("charset=");
        if (at != std::string::npos) {
            std::string_view charset = std::string_view(lower).substr(at + 8);
            charset = charset.substr(0, charset.find(';'));
            charset = text::trim_ascii(charset);
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
            if (charset == "iso-8859-1" || charset == "latin1" || charset == "l1" || charset == "us-ascii"
                || charset == "ascii" || charset == "windows-1252")
                return text::latin1_to_utf8(body);
        }
    }
    return text::sanitize_utf8(body);
}

ApiClient::ApiClient(std::string base_url, std::unique_ptr<HttpTransport> transport, ApiClientOptions options,
                     bool sends_install_id)
    : m_base_url(std::move(base_url))
    , m_transport(std::move(transport))
    , m_options(std::move(options))
    , m_sends_install_id(sends_install_id)
{
    if (!m_options.sleep)
        m_options.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!m_options.now)
        m_options.now = [] { return ResponseCache::Clock::now(); };
}

std::expected<std::unique_ptr<ApiClient>, ApiError> ApiClient::create(std::string_view base_url_candidate,
                                                                      std::string_view install_id,
                                                                      ApiClientOptions options)
{
    auto base = validate_base_url(base_url_candidate);
    if (!base)
        return std::unexpected(base.error());

    HttpSettings settings;
    settings.user_agent = std::string(kUserAgent);
    settings.connect_timeout = options.connect_timeout;
    settings.total_timeout = options.total_timeout;
    std::string_view const trimmed_id = text::is_valid_utf8(install_id) ? text::trim_unicode(install_id) : std::string_view{};
    bool const sends_id = is_valid_server_id(trimmed_id) && is_valid_header_value(trimmed_id);
    if (sends_id)
        settings.headers.push_back("X-Launcher-Install-Id: " + std::string(trimmed_id));

    std::unique_ptr<HttpTransport> transport;
    if (options.make_transport) {
        transport = options.make_transport(std::move(settings));
    } else {
        auto curl = CurlTransport::create(std::move(settings));
        if (curl)
            transport = std::move(*curl);
    }
    if (!transport)
        return std::unexpected(ApiError::build());
    return std::unique_ptr<ApiClient>(new ApiClient(std::move(*base), std::move(transport), std::move(options), sends_id));
}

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

std::expected<std::string, ApiError> ApiClient::send_once(std::string const& url) const
{
    HttpOutcome outcome = m_transport->get(url);
    if (auto* failure = std::get_if<TransportFailure>(&outcome))
        return std::unexpected(failure->timed_out ? ApiError::timeout() : ApiError::offline());

    auto& response = std::get<HttpResponse>(outcome);
    if (response.status >= 200 && response.status <= 299) {
        if (response.body_failed)
            return std::unexpected(response.body_timed_out ? ApiError::timeout() : ApiError::offline());
        return decode_body_text(response.body, response.content_type);
    }
    if (response.status == 429) {
        std::optional<std::uint64_t> delay;
        if (response.retry_after)
            delay = parse_retry_after(*response.retry_after);
        return std::unexpected(ApiError::rate_limited(delay));
    }

    std::string const body = response.body_failed ? std::string() : decode_body_text(response.body, response.content_type);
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

std::expected<std::string, ApiError> ApiClient::fetch_text(std::string_view path, QueryPairs const& query) const
{
    for (unsigned attempt = 0;; ++attempt) {
        auto outcome = send_once(request_url(path, query));
        if (outcome)
            return outcome;
        ApiError const& error = outcome.error();
        bool const retryable = error.kind == ApiError::Kind::Offline || error.kind == ApiError::Kind::Timeout
            || (error.kind == ApiError::Kind::Api && error.status >= 500);
        if (!retryable || attempt >= 2)
            return outcome;
        m_options.sleep(std::chrono::milliseconds(250) * (1u << attempt));
    }
}

std::expected<SharedBody, ApiError> ApiClient::cached_get(std::string_view path, QueryPairs const& query,
                                                          std::chrono::seconds lifetime) const
{
    std::string const key = cache_key(path, query);
    if (auto hit = m_cache.lookup(key, lifetime, m_options.now()))
        return hit;
    auto text = fetch_text(path, query);
    if (!text)
        return std::unexpected(std::move(text.error()));
    json::reserve_parse_padding(*text);
    auto body = std::make_shared<std::string const>(std::move(*text));
    m_cache.store(key, body, m_options.now());
    return body;
}

void ApiClient::store_dataset(DatasetMeta const& dataset)
{
    std::lock_guard lock(m_dataset_mutex);
    m_last_dataset = dataset;
}

std::optional<DatasetMeta> ApiClient::last_dataset() const
{
    std::lock_guard lock(m_dataset_mutex);
    return m_last_dataset;
}

}  // namespace bkf
