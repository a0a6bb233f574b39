#include "core/api/CurlTransport.h"

#include <curl/curl.h>

#include <cstring>
#include <string_view>

namespace bkf {

namespace {

bool global_init()
{
    static bool const ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

struct Exchange {
    HttpResponse response;
    std::size_t max_body = 0;
    std::atomic<bool> const* cancel = nullptr;
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto const* exchange = static_cast<Exchange const*>(user);
    return exchange->cancel && exchange->cancel->load() ? 1 : 0;
}

bool header_is(std::string_view line, std::string_view name, std::string_view& value)
{
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char a = line[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != name[i])
            return false;
    }
    value = line.substr(name.size() + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    std::string_view const line(data, size * count);
    // Each response of a redirect chain starts with its status line; keep only the last one's headers.
    if (line.starts_with("HTTP/")) {
        exchange->response.content_type.reset();
        exchange->response.retry_after.reset();
        return size * count;
    }
    std::string_view value;
    if (header_is(line, "content-type", value))
        exchange->response.content_type = std::string(value);
    else if (header_is(line, "retry-after", value))
        exchange->response.retry_after = std::string(value);
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    if (exchange->max_body && exchange->response.body.size() + size * count > exchange->max_body)
        return 0;
    exchange->response.body.append(data, size * count);
    return size * count;
}

}  // namespace

void CurlTransport::CurlDeleter::operator()(CURL* handle) const { curl_easy_cleanup(handle); }

void CurlTransport::SlistDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }

CurlTransport::CurlTransport(HttpSettings settings) : m_settings(std::move(settings)) {}

CurlTransport::~CurlTransport() = default;

std::expected<std::unique_ptr<CurlTransport>, std::string> CurlTransport::create(HttpSettings settings)
{
    if (!global_init())
        return std::unexpected("curl_global_init failed");
    std::unique_ptr<CurlTransport> transport(new CurlTransport(std::move(settings)));
    for (auto const& header : transport->m_settings.headers) {
        curl_slist* next = curl_slist_append(transport->m_header_list.get(), header.c_str());
        if (!next)
            return std::unexpected("curl_slist_append failed");
        (void)transport->m_header_list.release();
        transport->m_header_list.reset(next);
    }
    Handle probe(curl_easy_init());
    if (!probe)
        return std::unexpected("curl_easy_init failed");
    transport->give_back(std::move(probe));
    return transport;
}

CurlTransport::Handle CurlTransport::take_handle()
{
    {
        std::lock_guard lock(m_idle_mutex);
        if (!m_idle.empty()) {
            Handle handle = std::move(m_idle.back());
            m_idle.pop_back();
            return handle;
        }
    }
    return Handle(curl_easy_init());
}

void CurlTransport::give_back(Handle handle)
{
    std::lock_guard lock(m_idle_mutex);
    if (m_idle.size() < m_settings.max_idle_connections)
        m_idle.push_back(std::move(handle));
}

HttpOutcome CurlTransport::get(std::string const& url)
{
    Handle handle = take_handle();
    if (!handle)
        return TransportFailure{false, "curl_easy_init failed"};
    CURL* h = handle.get();
    curl_easy_reset(h);
    Exchange exchange;
    exchange.max_body = m_settings.max_body_bytes;
    exchange.cancel = m_settings.cancel.get();
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, m_settings.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_header_list.get());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_settings.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(m_settings.total_timeout.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    if (exchange.cancel) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
    }

    CURLcode const code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    give_back(std::move(handle));

    std::string detail = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    if (code == CURLE_OK) {
        exchange.response.status = static_cast<std::uint16_t>(status);
        return std::move(exchange.response);
    }
    // A failure after the status line arrived is a body read failure of that response.
    bool const timed_out = code == CURLE_OPERATION_TIMEDOUT;
    if (status >= 100 && status <= 999 && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR
                                           || code == CURLE_OPERATION_TIMEDOUT || code == CURLE_BAD_CONTENT_ENCODING
                                           || code == CURLE_WRITE_ERROR || code == CURLE_GOT_NOTHING)) {
        exchange.response.status = static_cast<std::uint16_t>(status);
        exchange.response.body_failed = true;
        exchange.response.body_timed_out = timed_out;
        return std::move(exchange.response);
    }
    return TransportFailure{timed_out, std::move(detail)};
}

}  // namespace bkf
