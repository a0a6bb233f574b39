/*
 * Runs HTTP GETs through WinHTTP's asynchronous mode on one loop thread. Callers and WinHTTP's own
 * threads only put work and reports into a shared inbox; run empties it and alone touches started
 * exchanges and pending timers. An exchange goes from the send to the headers and then alternates
 * between asking for data and reading it, each step started by the report of the one before. Once
 * sent, it reports its outcome through finish, and its memory stays until WinHTTP reports the
 * request handle closed or the wait at closing runs out.
 */
#include "core/api/WinHttpTransport.h"

#include "core/api/ContentDecoder.h"
#include "core/api/RedirectingTransport.h"
#include "platform/ThreadName.h"
#include "platform/WideText.h"

// windows.h first: winhttp.h relies on its types.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>

namespace bkf {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadPiece = 64 * 1024;
// How long closing waits for WinHTTP to let go of the handles of exchanges it was still on.
constexpr auto kCloseWait = std::chrono::seconds(2);

std::string describe(DWORD error)
{
    switch (error) {
    case ERROR_WINHTTP_TIMEOUT: return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the host name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's answer was not HTTP";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "the operation was cancelled";
    case ERROR_WINHTTP_SECURE_FAILURE: return "the TLS connection could not be made secure";
    default: return "WinHTTP error " + std::to_string(error);
    }
}

// A header of the response, or nothing.
std::optional<std::string> header(HINTERNET request, DWORD which)
{
    DWORD size = 0;
    // Asks for the size only: for a header that is present this fails with
    // ERROR_INSUFFICIENT_BUFFER and sets size in bytes, terminator included. Any other error, such
    // as a missing header, gives nothing.
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    // On success size no longer counts the terminator. For "gzip" the first call gives 10 bytes,
    // room for 5 characters, and the second 8, which cuts the string to 4.
    value.resize(size / sizeof(wchar_t));
    return platform::to_utf8(value);
}

}  // namespace

struct WinHttpTransport::Timer {
    Clock::time_point due;
    Job job;
};

// A WinHTTP report copied for the loop thread. value is a byte count for the data and read
// reports, and error is set for REQUEST_ERROR only. The exchange pointer does not own; it holds
// because an exchange is freed only on its last report.
struct WinHttpTransport::Event {
    Exchange* exchange;
    DWORD status;
    DWORD value;
    DWORD error;
};

// What the threads share, guarded by mutex. The transport and each exchange hold it by shared_ptr,
// so a report that comes after the transport is gone still has somewhere to land. stopping is
// never set back to false.
struct WinHttpTransport::Inbox {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::unique_ptr<Exchange>> exchanges;
    std::vector<Timer> timers;
    std::deque<Event> events;
    bool stopping = false;

    void post(Event event)
    {
        {
            std::lock_guard lock(mutex);
            events.push_back(event);
        }
        // Notified after the lock is released, so the woken loop does not run straight into a held
        // mutex.
        wake.notify_one();
    }
};

// One GET from hand-over to closed handle. It waits in the inbox until the loop takes it, and
// belongs to m_exchanges once it is about to be sent. From then on WinHTTP holds its address as
// the context value, so it must not move or be freed early.
struct WinHttpTransport::Exchange {
    std::shared_ptr<Inbox> inbox;
    HttpRequest request;
    HttpDone done;
    HINTERNET connection = nullptr;
    HINTERNET handle = nullptr;
    HttpResponse response;
    // Empty until the headers name an encoding the decoder knows.
    std::optional<ContentDecoder> decoder;
    // The buffer of the read in progress. WinHTTP writes into it from its own threads, so it must
    // not be resized or freed before that read is reported.
    std::string piece;
    Clock::time_point deadline;
    int sends = 0;
    // Decides the form of a later failure: a TransportFailure before the headers, a response with
    // body_failed after them.
    bool headers_received = false;
    // The outcome has been delivered; reports still queued for the exchange are then ignored.
    bool finished = false;
    // The request handle has been closed by abandon, which must not happen twice.
    bool closing = false;

    ~Exchange()
    {
        // Only the connection is closed here. The request handle has to be closed earlier, since
        // its closing report is what leads to this destructor.
        if (connection)
            WinHttpCloseHandle(connection);
    }

    // WinHTTP's threads call this; it only queues what they report. The last report of a
    // handle is its closing, after which WinHTTP never names this exchange again.
    static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
    {
        auto* self = reinterpret_cast<Exchange*>(context);
        if (!self)
            return;
        Event event{self, status, 0, 0};
        switch (status) {
        // info points to memory that is valid only during this callback, so the number is copied
        // out now. A read report carries its byte count in length instead.
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: event.value = info ? *static_cast<DWORD*>(info) : 0; break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: event.value = length; break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            event.error = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
            break;
        case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: break;
        // Reports the loop has no use for are dropped here, without waking it.
        default: return;
        }
        // Held by value: the inbox outlives the exchange's last report.
        std::shared_ptr<Inbox> const inbox = self->inbox;
        inbox->post(event);
    }
};

WinHttpTransport::WinHttpTransport(void* session, std::shared_ptr<Inbox> inbox)
    : m_session(session)
    , m_inbox(std::move(inbox))
{
}

std::expected<std::unique_ptr<WinHttpTransport>, std::string> WinHttpTransport::create()
{
    // The system's proxy settings, automatic configuration included where the system has it.
    HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                    WINHTTP_FLAG_ASYNC);
    // Systems that do not know automatic proxy settings refuse the first call; the older default
    // proxy setting takes its place.
    if (!session)
        session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                              WINHTTP_FLAG_ASYNC);
    if (!session)
        return std::unexpected("WinHttpOpen: " + describe(GetLastError()));
    std::unique_ptr<WinHttpTransport> transport(new WinHttpTransport(session, std::make_shared<Inbox>()));
    // Started only once the object is fully built, because run uses its members at once.
    transport->m_thread = std::thread([self = transport.get()] { self->run(); });
    return transport;
}

WinHttpTransport::~WinHttpTransport()
{
    // Joins the loop thread first: start_exchange uses the session, so it may be closed only when
    // that thread is done.
    stop();
    WinHttpCloseHandle(static_cast<HINTERNET>(m_session));
}

void WinHttpTransport::get(HttpRequest request, HttpDone done)
{
    std::unique_lock lock(m_inbox->mutex);
    // Checked under the same lock that guards the queue, so no exchange can be added after the
    // loop has found the inbox empty and ended.
    if (m_inbox->stopping) {
        // The callback may call back into the transport, which would lock the same mutex again.
        lock.unlock();
        done(TransportFailure{false, true, "the transport has stopped", 0});
        return;
    }
    auto exchange = std::make_unique<Exchange>();
    exchange->inbox = m_inbox;
    exchange->request = std::move(request);
    exchange->done = std::move(done);
    m_inbox->exchanges.push_back(std::move(exchange));
    lock.unlock();
    m_inbox->wake.notify_one();
}

void WinHttpTransport::after(std::chrono::milliseconds delay, Job job)
{
    {
        std::lock_guard lock(m_inbox->mutex);
        if (!m_inbox->stopping) {
            m_inbox->timers.push_back(Timer{Clock::now() + delay, std::move(job)});
            // Cleared explicitly, so that the test below tells a queued job from one that still
            // has to run here on the calling thread.
            job = nullptr;
        }
    }
    if (job) {
        job();
        return;
    }
    m_inbox->wake.notify_one();
}

void WinHttpTransport::stop()
{
    {
        std::lock_guard lock(m_inbox->mutex);
        m_inbox->stopping = true;
    }
    m_inbox->wake.notify_one();
    // A callback or job on the loop thread may call stop; joining itself would deadlock, so there
    // it only sets the flag and the loop ends later.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

// Runs on the loop thread. Until the exchange is moved into m_exchanges, a failure calls done
// directly and the exchange is freed on return; after that, failures go through abandon.
void WinHttpTransport::start_exchange(std::unique_ptr<Exchange> owned)
{
    Exchange& x = *owned;
    HttpRequest const& r = x.request;
    // The time-out starts when the loop takes the exchange up, not when get was called.
    x.deadline = Clock::now() + r.total_timeout;
    std::wstring const url = platform::to_wide(r.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for pointers into url instead of copies. The parts
    // are therefore not null-terminated, and url must live until they have been copied.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)
        || (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        x.done(TransportFailure{false, false, "not an http(s) URL", 0});
        return;
    }
    std::wstring const host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra info holds the query with its '?': "/list" and "?p=1" become "/list?p=1".
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    x.connection = WinHttpConnect(static_cast<HINTERNET>(m_session), host.c_str(), parts.nPort, 0);
    if (x.connection)
        x.handle =
            WinHttpOpenRequest(x.connection, L"GET", path.empty() ? L"/" : path.c_str(), nullptr, WINHTTP_NO_REFERER,
                               WINHTTP_DEFAULT_ACCEPT_TYPES, parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    // Also reached when the connection failed, as the handle is then still null.
    if (!x.handle) {
        x.done(TransportFailure{false, false, describe(GetLastError()), 0});
        return;
    }
    // Redirects are followed above the transport; no cookies, and no credentials of the user's
    // handed to whoever answers 401.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    WinHttpSetOption(x.handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    auto context = reinterpret_cast<DWORD_PTR>(&x);
    // Set before the callback is installed, so that every report, the closing one included, can
    // name its exchange.
    WinHttpSetOption(x.handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    auto const millis = [](std::chrono::milliseconds d) {
        // At least 1, because WinHTTP takes 0 as no time-out at all; at most INT_MAX, so the cast
        // cannot overflow.
        return static_cast<int>(std::clamp<long long>(d.count(), 1, INT_MAX));
    };
    WinHttpSetTimeouts(x.handle, millis(r.connect_timeout), millis(r.connect_timeout), millis(r.total_timeout),
                       millis(r.total_timeout));
    // The completions drive the exchange from step to step, the handle reports tell when it may be
    // freed, and the send reports are what sends counts.
    DWORD const reports =
        WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_SEND_REQUEST;
    if (WinHttpSetStatusCallback(x.handle, &Exchange::on_status, reports, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        auto const error = GetLastError();
        // No callback is installed, so no closing report will come; the handle is closed here and
        // the exchange freed on return.
        WinHttpCloseHandle(x.handle);
        x.handle = nullptr;
        x.done(TransportFailure{false, false, "WinHttpSetStatusCallback: " + describe(error), 0});
        return;
    }
    // origin_headers are not read here: RedirectingTransport has already merged them into headers
    // where the origin allows it.
    std::string headers = "User-Agent: " + r.user_agent + "\r\nAccept-Encoding: gzip, deflate\r\n";
    for (auto const& line : r.headers)
        headers += line + "\r\n";
    std::wstring const wide_headers = platform::to_wide(headers);
    // From here on WinHTTP may report at any time; the exchange stays until it reports the
    // handle closed.
    m_exchanges.push_back(std::move(owned));
    if (!WinHttpSendRequest(x.handle, wide_headers.c_str(), static_cast<DWORD>(wide_headers.size()), WINHTTP_NO_REQUEST_DATA, 0,
                            0, context))
        abandon(x, TransportFailure{false, false, describe(GetLastError()), x.sends});
}

void WinHttpTransport::finish(Exchange& x, HttpOutcome outcome)
{
    // Several paths can end the same exchange, such as a time-out followed by the closing report;
    // the first outcome wins and done runs once.
    if (x.finished)
        return;
    x.finished = true;
    auto done = std::move(x.done);
    done(std::move(outcome));
}

// Reports the outcome and lets go of the request; its last report (the handle closing) frees it.
void WinHttpTransport::abandon(Exchange& x, HttpOutcome outcome)
{
    finish(x, std::move(outcome));
    if (!x.closing) {
        // The closing report may come from another thread at once, but it is only queued, so x
        // stays valid for the callers up to the next pass over the events.
        x.closing = true;
        WinHttpCloseHandle(x.handle);
    }
}

void WinHttpTransport::complete_body(Exchange& x)
{
    HttpResponse response = std::move(x.response);
    response.sends = x.sends;
    // The decoder has the last word on whether the body was complete. If it does not end with Ok
    // the whole body is dropped, so a caller never takes a partial one for the full answer.
    if (x.decoder && x.decoder->finish() != ContentDecoder::Result::Ok) {
        response.body.clear();
        response.body_failed = true;
    }
    abandon(x, std::move(response));
}

// A failure after the status line arrived is a body read failure of that response. WinHTTP's
// own time-outs are set to the exchange's; a receive that failed at them may be reported as a
// broken connection.
void WinHttpTransport::fail_body(Exchange& x, DWORD error)
{
    x.response.body.clear();
    x.response.body_failed = true;
    x.response.body_timed_out = error == ERROR_WINHTTP_TIMEOUT || Clock::now() >= x.deadline;
    // The status and headers still reach the caller, as a response whose body failed rather than
    // as a TransportFailure.
    complete_body(x);
}

void WinHttpTransport::read_next(Exchange& x)
{
    // Answered by DATA_AVAILABLE, which starts a read, whose READ_COMPLETE comes back here. Only
    // one operation is under way at a time, which is what lets piece be reused.
    if (!WinHttpQueryDataAvailable(x.handle, nullptr))
        fail_body(x, GetLastError());
}

void WinHttpTransport::handle(Event const& event)
{
    Exchange& x = *event.exchange;
    if (event.status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        // Usually does nothing, as the outcome has been delivered before the handle was closed. If
        // it was not, done still gets its one call.
        finish(x, TransportFailure{false, true, "the request was closed", x.sends});
        auto const it = std::ranges::find_if(m_exchanges, [&x](auto const& e) { return e.get() == &x; });
        if (it != m_exchanges.end())
            m_exchanges.erase(it);
        return;
    }
    // Reports that were queued before abandon closed the handle still arrive and must not start
    // another step on it.
    if (x.finished)
        return;
    switch (event.status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
        // WinHTTP sends a request again on its own when a pooled connection turns out to have
        // been closed; the request's bound holds all the same.
        if (x.sends >= x.request.max_sends) {
            // With max_sends 2 the first two reports raise sends to 1 and 2; the third ends the
            // exchange.
            abandon(x, TransportFailure{false, false, "the request would have gone on the wire once too often", x.sends});
            return;
        }
        ++x.sends;
        return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        if (!WinHttpReceiveResponse(x.handle, nullptr))
            abandon(x, TransportFailure{false, false, describe(GetLastError()), x.sends});
        return;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
        DWORD status = 0;
        DWORD size = sizeof status;
        WinHttpQueryHeaders(x.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX);
        x.headers_received = true;
        // Capped before the cast to 16 bits, where 65736 would otherwise turn into 200. If the
        // query fails, the status stays 0.
        x.response.status = static_cast<std::uint16_t>(std::min<DWORD>(status, 999));
        x.response.content_type = header(x.handle, WINHTTP_QUERY_CONTENT_TYPE);
        x.response.retry_after = header(x.handle, WINHTTP_QUERY_RETRY_AFTER);
        x.response.location = header(x.handle, WINHTTP_QUERY_LOCATION);
        auto const encoding = ContentDecoder::encoding_of(header(x.handle, WINHTTP_QUERY_CONTENT_ENCODING).value_or(""));
        // An encoding the decoder does not know makes the body unreadable, but the status and
        // headers are still delivered.
        if (!encoding) {
            x.response.body_failed = true;
            complete_body(x);
            return;
        }
        x.decoder.emplace(*encoding);
        read_next(x);
        return;
    }
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        if (event.value == 0) {
            complete_body(x);
            return;
        }
        // With 200000 bytes available, 65536 are read now and the rest after further queries.
        x.piece.resize(std::min<std::size_t>(event.value, kReadPiece));
        if (!WinHttpReadData(x.handle, x.piece.data(), static_cast<DWORD>(x.piece.size()), nullptr))
            fail_body(x, GetLastError());
        return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
        if (event.value == 0) {
            complete_body(x);
            return;
        }
        // Only event.value bytes of piece are valid, as a read may bring fewer than were asked
        // for. The bound applies to the decoded bytes, so a small compressed body can exceed it
        // too.
        auto const fed =
            x.decoder->feed(std::string_view(x.piece.data(), event.value), x.response.body, x.request.max_body_bytes);
        if (fed == ContentDecoder::Result::TooLarge) {
            x.response.body.clear();
            x.response.body.shrink_to_fit();
            x.response.body_too_large = true;
            abandon(x, std::move(x.response));
            return;
        }
        if (fed == ContentDecoder::Result::Corrupt) {
            // Not a time-out code, so body_timed_out is set only if the deadline has passed as
            // well.
            fail_body(x, ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
            return;
        }
        read_next(x);
        return;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
        if (x.headers_received) {
            fail_body(x, event.error);
            return;
        }
        bool const timed_out = event.error == ERROR_WINHTTP_TIMEOUT || Clock::now() >= x.deadline;
        bool const cancelled = x.request.cancel && x.request.cancel->load();
        abandon(x, TransportFailure{timed_out, cancelled, describe(event.error), x.sends});
        return;
    }
    default: return;
    }
}

void WinHttpTransport::run()
{
    platform::set_current_thread_name("bkf-network");
    // Set in the first pass that sees stopping; kCloseWait counts from here.
    std::optional<Clock::time_point> closing_since;
    for (;;) {
        std::vector<std::unique_ptr<Exchange>> incoming;
        std::deque<Event> events;
        bool stopping = false;
        {
            // The next moment something falls due: a timer, or an exchange's time-out. While
            // exchanges are in flight their cancel flags are looked at every second, too.
            auto next = Clock::time_point::max();
            for (auto const& timer : m_timers)
                next = std::min(next, timer.due);
            for (auto const& x : m_exchanges)
                if (!x->finished)
                    next = std::min({next, x->deadline, Clock::now() + std::chrono::seconds(1)});
            if (closing_since)
                next = std::min(next, *closing_since + kCloseWait);
            std::unique_lock lock(m_inbox->mutex);
            auto const ready = [this] {
                return !m_inbox->exchanges.empty() || !m_inbox->timers.empty() || !m_inbox->events.empty() || m_inbox->stopping;
            };
            // Waits without a time, since time_point::max() may overflow where the library
            // converts it for the system's wait.
            if (next == Clock::time_point::max())
                m_inbox->wake.wait(lock, ready);
            else
                m_inbox->wake.wait_until(lock, next, ready);
            // Takes all that is queued under one lock and works on it after the lock is released,
            // so callbacks and jobs can call get, after and stop without a deadlock.
            incoming.swap(m_inbox->exchanges);
            for (auto& timer : m_inbox->timers)
                m_timers.push_back(std::move(timer));
            m_inbox->timers.clear();
            events.swap(m_inbox->events);
            stopping = m_inbox->stopping;
        }
        for (auto& exchange : incoming) {
            if (stopping)
                exchange->done(TransportFailure{false, true, "the transport has stopped", 0});
            else
                start_exchange(std::move(exchange));
        }
        // Kept in the order they were posted: an exchange's closing report frees it, so its
        // earlier reports have to be handled first.
        for (auto const& event : events)
            handle(event);

        auto const now = Clock::now();
        // abandon and fail_body leave m_exchanges as it is. Entries go only when handle sees the
        // closing report, so the indices hold throughout.
        for (std::size_t i = 0; i < m_exchanges.size(); ++i) {
            Exchange& x = *m_exchanges[i];
            if (x.finished)
                continue;
            bool const cancelled = stopping || (x.request.cancel && x.request.cancel->load());
            if (cancelled) {
                abandon(x, TransportFailure{false, true, "the transport has stopped", x.sends});
            } else if (x.deadline <= now) {
                // WinHTTP's time-outs apply to single operations, so a body that trickles in could
                // outlast them all; the limit on the whole exchange is kept here.
                if (x.headers_received) {
                    fail_body(x, ERROR_WINHTTP_TIMEOUT);
                } else {
                    abandon(x, TransportFailure{true, false, "the exchange took longer than its time-out", x.sends});
                }
            }
        }

        // Due timers, in order of their time (all of them once stopping); a job may add more.
        std::ranges::stable_sort(m_timers, {}, &Timer::due);
        // The list is sorted, so the first timer later than now ends the due ones. At now = 100,
        // timers due at 80 and 100 run and one due at 120 stays.
        auto const due_end =
            stopping ? m_timers.end() : std::ranges::find_if(m_timers, [now](Timer const& t) { return t.due > now; });
        // Moved out of m_timers before any job runs. A job that calls after puts its timer into
        // the inbox for the next pass, or runs it on the spot once the transport is stopping.
        std::vector<Timer> due(std::make_move_iterator(m_timers.begin()), std::make_move_iterator(due_end));
        m_timers.erase(m_timers.begin(), due_end);
        for (auto& timer : due)
            timer.job();

        if (stopping) {
            if (!closing_since)
                closing_since = Clock::now();
            std::lock_guard lock(m_inbox->mutex);
            // With stopping set, get and after queue nothing more, so only WinHTTP's reports can
            // still arrive.
            bool const idle = m_inbox->exchanges.empty() && m_inbox->timers.empty() && m_inbox->events.empty();
            // Every handle let go, or WinHTTP is slower than closing may wait: its late reports
            // then land in the inbox, which outlives this transport, and name exchanges that are
            // never freed.
            if (idle && (m_exchanges.empty() || Clock::now() >= *closing_since + kCloseWait)) {
                // Given up on purpose instead of freed: a late report still reads the exchange to
                // find its inbox.
                for (auto& x : m_exchanges)
                    (void)x.release();
                m_exchanges.clear();
                return;
            }
        }
    }
}

std::expected<std::unique_ptr<HttpTransport>, std::string> create_system_transport()
{
    auto own = WinHttpTransport::create();
    if (!own)
        return std::unexpected(own.error());
    // The redirecting layer becomes the only owner of the WinHTTP transport, so destroying it also
    // stops the loop and closes the session.
    return std::make_unique<RedirectingTransport>(std::shared_ptr<HttpTransport>(std::move(*own)));
}

}  // namespace bkf
