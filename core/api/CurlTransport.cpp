#include "core/api/CurlTransport.h"

#include "core/api/RedirectingTransport.h"
#include "platform/ThreadName.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace bkf {

namespace {

using Clock = std::chrono::steady_clock;

bool global_init()
{
    static bool const ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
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

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

struct CurlTransport::Timer {
    Clock::time_point due;
    Job job;
};

struct CurlTransport::Exchange {
    HttpRequest request;
    HttpDone done;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    HttpResponse response;
    // Times the request went on the wire: libcurl sends it again on its own when a pooled
    // connection turns out to have been closed.
    int sends = 0;
    // Our own bound on the whole exchange: it holds even where libcurl would start its clock
    // again (a request sent anew on a fresh connection).
    Clock::time_point deadline;
    char error[CURL_ERROR_SIZE] = {};

    static size_t on_header(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Exchange*>(user);
        std::string_view const line(data, size * count);
        // An interim response (100 Continue) starts with a status line too; keep only the last one's headers.
        if (line.starts_with("HTTP/")) {
            self->response.content_type.reset();
            self->response.retry_after.reset();
            self->response.location.reset();
            return size * count;
        }
        std::string_view value;
        if (header_is(line, "content-type", value))
            self->response.content_type = std::string(value);
        else if (header_is(line, "retry-after", value))
            self->response.retry_after = std::string(value);
        else if (header_is(line, "location", value))
            self->response.location = std::string(value);
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Exchange*>(user);
        std::size_t const n = size * count;
        std::size_t const max = self->request.max_body_bytes;
        // Bytes arrive here already decoded, so a small compressed body that inflates to
        // gigabytes is stopped at the same bound as a large plain one.
        if (max && (self->response.body.size() > max || n > max - self->response.body.size())) {
            self->response.body_too_large = true;
            self->response.body.clear();
            self->response.body.shrink_to_fit();
            return 0;
        }
        auto& body = self->response.body;
        if (body.capacity() - body.size() < n + kBodySpareBytes)
            body.reserve(std::max(body.capacity() + body.capacity() / 2, body.size() + n + kBodySpareBytes));
        body.append(data, n);
        return n;
    }

    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto const* self = static_cast<Exchange const*>(user);
        return self->request.cancel && self->request.cancel->load() ? 1 : 0;
    }

    // Called each time the request is about to go on the wire, a silent re-send included.
    static int on_prerequest(void* user, char*, char*, int, int)
    {
        auto* self = static_cast<Exchange*>(user);
        if (self->sends >= self->request.max_sends)
            return CURL_PREREQFUNC_ABORT;
        ++self->sends;
        return CURL_PREREQFUNC_OK;
    }
};

void CurlTransport::MultiDeleter::operator()(CURLM* multi) const { curl_multi_cleanup(multi); }

CurlTransport::CurlTransport(std::unique_ptr<CURLM, MultiDeleter> multi)
    : m_multi(std::move(multi))
{
}

std::expected<std::unique_ptr<CurlTransport>, CurlTransport::SetupError> CurlTransport::create(CurlSettings settings)
{
    if (!global_init())
        return std::unexpected(SetupError::GlobalInit);
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi)
        return std::unexpected(SetupError::MultiInit);
    curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(settings.max_idle_connections));
    std::unique_ptr<CurlTransport> transport(new CurlTransport(std::move(multi)));
    transport->m_thread = std::thread([self = transport.get()] { self->run(); });
    return transport;
}

CurlTransport::~CurlTransport() { stop(); }

void CurlTransport::wake() { curl_multi_wakeup(m_multi.get()); }

void CurlTransport::get(HttpRequest request, HttpDone done)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping) {
        lock.unlock();
        done(TransportFailure{false, true, "the transport has stopped", 0});
        return;
    }
    auto exchange = std::make_unique<Exchange>();
    exchange->request = std::move(request);
    exchange->done = std::move(done);
    m_incoming.push_back(std::move(exchange));
    lock.unlock();
    wake();
}

void CurlTransport::after(std::chrono::milliseconds delay, Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_incoming_timers.push_back(Timer{Clock::now() + delay, std::move(job)});
            job = nullptr;
        }
    }
    if (job) {
        job();
        return;
    }
    wake();
}

void CurlTransport::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

void CurlTransport::start_exchange(std::unique_ptr<Exchange> exchange)
{
    CURL* easy = curl_easy_init();
    if (!easy) {
        exchange->done(TransportFailure{false, false, "curl_easy_init failed", 0});
        return;
    }
    exchange->easy.reset(easy);
    for (auto const& header : exchange->request.headers) {
        curl_slist* next = curl_slist_append(exchange->headers.get(), header.c_str());
        if (!next) {
            exchange->done(TransportFailure{false, false, "curl_slist_append failed", 0});
            return;
        }
        (void)exchange->headers.release();
        exchange->headers.reset(next);
    }
    HttpRequest const& r = exchange->request;
    Exchange* self = exchange.get();
    curl_easy_setopt(easy, CURLOPT_PRIVATE, self);
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, r.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange->headers.get());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // Redirects are followed above the transport, by the same rules on every system.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A look-up still running when its exchange ends (its time-out, closing) is left to finish
    // on its own thread: by default libcurl would join that thread here, on the network thread,
    // and every other exchange and timer would wait for the system's resolver to give up.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, self);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, self);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Exchange::on_prerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, self);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, self->error);
    if (r.cancel) {
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Exchange::on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, self);
    }
    exchange->deadline = Clock::now() + r.total_timeout;
    if (curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK) {
        exchange->done(TransportFailure{false, false, "curl_multi_add_handle failed", 0});
        return;
    }
    m_active.push_back(std::move(exchange));
}

// Takes the exchange out of the loop and reports its outcome.
void CurlTransport::finish(Exchange* exchange, HttpOutcome outcome)
{
    curl_multi_remove_handle(m_multi.get(), exchange->easy.get());
    auto const it = std::ranges::find_if(m_active, [exchange](auto const& e) { return e.get() == exchange; });
    std::unique_ptr<Exchange> owned = std::move(*it);
    *it = std::move(m_active.back());
    m_active.pop_back();
    owned->done(std::move(outcome));
}

namespace {

HttpOutcome outcome_of(CURL* easy, CURLcode code, HttpResponse response, int sends, char const* error, bool cancelled)
{
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.sends = sends;
    if (code == CURLE_OK) {
        response.status = static_cast<std::uint16_t>(status);
        return response;
    }
    std::string detail = error && error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    bool const timed_out = code == CURLE_OPERATION_TIMEDOUT;
    if (response.body_too_large && status >= 100 && status <= 999) {
        response.status = static_cast<std::uint16_t>(status);
        return response;
    }
    // A failure after the status line arrived is a body read failure of that response.
    if (status >= 100 && status <= 999
        && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT
            || code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR || code == CURLE_GOT_NOTHING)) {
        response.status = static_cast<std::uint16_t>(status);
        response.body_failed = true;
        response.body_timed_out = timed_out;
        return response;
    }
    // Aborted by a callback and not cancelled: the request would have gone on the wire once
    // too often, after a pooled connection closed without an answer.
    return TransportFailure{timed_out, cancelled && code == CURLE_ABORTED_BY_CALLBACK, std::move(detail), sends};
}

}  // namespace

void CurlTransport::run()
{
    platform::set_current_thread_name("bkf-network");
    for (;;) {
        std::vector<std::unique_ptr<Exchange>> incoming;
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            incoming.swap(m_incoming);
            for (auto& timer : m_incoming_timers)
                m_timers.push_back(std::move(timer));
            m_incoming_timers.clear();
            stopping = m_stopping;
        }
        for (auto& exchange : incoming)
            start_exchange(std::move(exchange));

        if (stopping) {
            // Everything still waiting ends now; whatever it starts in turn fails or runs at once.
            while (!m_active.empty())
                finish(m_active.back().get(), TransportFailure{false, true, "the transport has stopped", m_active.back()->sends});
            auto timers = std::move(m_timers);
            m_timers.clear();
            for (auto& timer : timers)
                timer.job();
            std::lock_guard lock(m_mutex);
            if (m_incoming.empty() && m_incoming_timers.empty()) {
                m_stopped = true;
                return;
            }
            continue;
        }

        int running = 0;
        curl_multi_perform(m_multi.get(), &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Exchange* exchange = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
            CURLcode const code = message->data.result;
            bool const cancelled = exchange->request.cancel && exchange->request.cancel->load();
            auto outcome = outcome_of(message->easy_handle, code, std::move(exchange->response), exchange->sends, exchange->error,
                                      cancelled);
            finish(exchange, std::move(outcome));
        }

        auto const now = Clock::now();
        for (std::size_t i = 0; i < m_active.size();) {
            Exchange* exchange = m_active[i].get();
            if (exchange->deadline <= now)
                finish(exchange, TransportFailure{true, false, "the exchange took longer than its time-out", exchange->sends});
            else
                ++i;
        }

        // Due timers, in order of their time; a job may add more.
        std::ranges::stable_sort(m_timers, {}, &Timer::due);
        auto const due_end = std::ranges::find_if(m_timers, [now](Timer const& t) { return t.due > now; });
        std::vector<Timer> due(std::make_move_iterator(m_timers.begin()), std::make_move_iterator(due_end));
        m_timers.erase(m_timers.begin(), due_end);
        for (auto& timer : due)
            timer.job();

        // With nothing in flight the thread sleeps until new work wakes it or a timer is due: a
        // second's tick would wake the launcher for nothing all evening.
        auto const polled = Clock::now();
        auto const until = [polled](Clock::time_point t) -> long long {
            return std::chrono::duration_cast<std::chrono::milliseconds>(t - polled).count() + 1;
        };
        long long wait = m_active.empty() ? std::numeric_limits<int>::max() : 1000;
        for (auto const& timer : m_timers)
            wait = std::min(wait, until(timer.due));
        for (auto const& exchange : m_active)
            wait = std::min(wait, until(exchange->deadline));
        curl_multi_poll(m_multi.get(), nullptr, 0,
                        static_cast<int>(std::clamp<long long>(wait, 0, std::numeric_limits<int>::max())), nullptr);
    }
}

std::expected<std::unique_ptr<HttpTransport>, std::string> create_system_transport()
{
    auto curl = CurlTransport::create();
    if (!curl)
        return std::unexpected(std::string(curl.error() == CurlTransport::SetupError::GlobalInit ? "curl_global_init failed"
                                                                                                 : "curl_multi_init failed"));
    return std::make_unique<RedirectingTransport>(std::shared_ptr<HttpTransport>(std::move(*curl)));
}

}  // namespace bkf
