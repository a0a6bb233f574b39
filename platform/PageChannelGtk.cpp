/*
 * Shows the application's page in a WebKitGTK view and carries files, messages and events between
 * the two. The constructor sets up the scheme handler, scripts and signal handlers, and load()
 * then starts the page, whose file requests go to the serve callback and whose bridge messages go
 * to the message callback. Each message leaves a numbered entry among the owed replies; its answer
 * may come from any thread, but is dispatched to the main thread, which looks the number up.
 * close() ends this traffic, and the destructor then cuts the handlers that still point at the
 * channel's state.
 */
#include "platform/PageChannel.h"

#include "platform/GObjectPtr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <utility>

namespace bkf::platform {

namespace {

constexpr char const* kOrigin = "app://main/";

bool is_own_uri(char const* uri) { return uri && g_str_has_prefix(uri, kOrigin); }

// The page's promises of the messages still to be answered. Only the main thread touches
// them; an answer from another thread carries a number, so no object of the web engine is
// ever held, used or let go anywhere else.
struct Replies {
    // One owed answer. It owns a reference to the script context, needed to build the answer's
    // value, and one to the reply object; dropping the last reference to an unanswered reply ends
    // the page's promise.
    struct Pending {
        GObjectPtr<JSCContext> context;
        WebKitScriptMessageReply* reply = nullptr;
        // Both pointers are borrowed from the signal handler, so references are taken here to keep
        // them valid after it returns.
        Pending(WebKitScriptMessageReply* r, JSCContext* c)
            : context(JSC_CONTEXT(g_object_ref(c)))
            , reply(webkit_script_message_reply_ref(r))
        {
        }
        // Emptying the source keeps its destructor from releasing the same reply a second time.
        // std::map::emplace moves from a temporary, so this runs for each message.
        Pending(Pending&& other) noexcept
            : context(std::move(other.context))
            , reply(std::exchange(other.reply, nullptr))
        {
        }
        Pending(Pending const&) = delete;
        ~Pending()
        {
            expect_main_thread("a reply to the page let go");
            if (reply)
                webkit_script_message_reply_unref(reply);
        }
    };
    // Keyed by message number. An entry leaves when it is answered or when the channel closes,
    // whichever comes first.
    std::map<std::uint64_t, Pending> pending;
    std::uint64_t next = 0;
    bool closed = false;

    // An unknown number means the message was already answered or was let go by close(), so a
    // second answer to the same message does nothing.
    void answer(std::uint64_t id, std::string const& json)
    {
        expect_main_thread("the page answered");
        auto const it = pending.find(id);
        if (it == pending.end())
            return;
        if (!closed) {
            // A plain string crosses to the page far faster than a structured value; the page parses it.
            g_autoptr(JSCValue) value = jsc_value_new_string(it->second.context.get(), json.c_str());
            webkit_script_message_reply_return_value(it->second.reply, value);
        }
        // Dropping the entry releases its references here, on the main thread, as its destructor
        // demands.
        pending.erase(it);
    }
};

}  // namespace

// The state behind the channel, also handed to the signal handlers as their data pointer. Members
// go in reverse order: the weak handles to `alive` expire first, then the owed replies go, then
// the view, and last the content manager and context the view was built from.
struct PageChannel::Impl {
    std::shared_ptr<MainThread> main;
    // Only references are kept to the configuration and the callbacks, so both must stay in place
    // while the channel lives.
    PageConfig const& config;
    PageCallbacks const& callbacks;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> content;
    // Held here as well as by the window, so it stays a valid object until the channel goes.
    GObjectPtr<WebKitWebView> view;
    // The channel is the lasting owner; reply functions hold it weakly, so an answer kept by a
    // caller cannot prolong the life of web engine objects.
    std::shared_ptr<Replies> replies = std::make_shared<Replies>();
    // True from load() until close() or the view's "destroy" signal. While it is false, events are
    // not sent and messages count as coming from another origin.
    bool serving = false;
    // What the web engine's handlers hold where they cannot be taken back (its URI scheme): it
    // ends with the channel, after which they answer nothing.
    std::shared_ptr<Impl*> alive = std::make_shared<Impl*>(this);

    Impl(std::shared_ptr<MainThread> m, PageConfig const& c, PageCallbacks const& cb)
        : main(std::move(m))
        , config(c)
        , callbacks(cb)
    {
    }

    // Registers the message as owed and returns the function that answers it. That function holds
    // the queue, a weak handle and a number, nothing of the web engine, so any thread may call or
    // drop it.
    ReplyFunction reply_function(WebKitScriptMessageReply* reply, JSCContext* js)
    {
        // Numbers are not reused: the first message gets 0 and the next 1, so a late answer cannot
        // reach a newer message.
        std::uint64_t const id = replies->next++;
        replies->pending.emplace(id, Replies::Pending(reply, js));
        return [main = main, weak = std::weak_ptr<Replies>(replies), id](std::string json) {
            // If the queue refuses, the job is dropped unrun and the answer is lost; the owed
            // entry stays until close() clears it.
            main->dispatch([weak, id, json = std::move(json)] {
                // The lock fails once the channel has gone, and the answer is dropped.
                if (auto owed = weak.lock())
                    owed->answer(id, json);
            });
        };
    }
};

namespace {

using Impl = PageChannel::Impl;

// Answers a request under the app scheme. Each path finishes the request exactly once, with a file
// or with an error.
void serve_request(WebKitURISchemeRequest* request, gpointer data)
{
    // The context may call this after the channel has gone, so the state is reached through a weak
    // handle that then fails to lock.
    auto const alive = static_cast<std::weak_ptr<Impl*> const*>(data)->lock();
    if (!alive) {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the page has closed");
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    auto& impl = **alive;
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request);
    // The callback expects names without a leading slash: "/index.html" becomes "index.html",
    // while "/" becomes empty and falls back to the index page.
    while (!path.empty() && path.front() == '/')
        path.erase(path.begin());
    if (path.empty())
        path = "index.html";
    std::optional<ServedFile> file;
    if (is_own_uri(uri))
        file = impl.callbacks.serve(path);
    if (!file) {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    auto const size = static_cast<gssize>(file->bytes.size());
    // The stream reads straight from the file's bytes and has no function to free them, so they
    // must stay valid until the engine has finished reading, which may be after this call returns.
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(file->bytes.data(), size, nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(file->content_type).c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    // The response takes ownership of these headers when they are set below, so they are not
    // released here.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", impl.config.content_security_policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Passes a bridge message on with its origin. Nothing is refused here for its origin: the callback
// receives it and has to decide. Returning TRUE tells WebKit the message is handled, and the reply
// may follow later.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    // A page that is going away is answered by nobody: its promise simply ends.
    if (impl.replies->closed)
        return TRUE;
    g_autofree char* json = jsc_value_to_json(message, 0);
    // Only the application's own page, in the view, may reach the native side.
    auto const origin =
        impl.serving && is_own_uri(webkit_web_view_get_uri(impl.view.get())) ? PageOrigin::Own : PageOrigin::Other;
    // A message with no JSON form is passed on as the text null. The reply function takes its own
    // references before the handler returns.
    impl.callbacks.message(json ? json : "null", origin, impl.reply_function(reply, jsc_value_get_context(message)));
    return TRUE;
}

// A benchmark's mark, printed with the monotonic time in milliseconds.
gboolean on_bench_mark(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    g_autofree char* text = jsc_value_to_string(message);
    PageChannel::print_bench_mark(text ? text : "");
    auto const& kind = static_cast<Impl const*>(data)->config.bench;
    GObjectPtr<JSCValue> answer(jsc_value_new_string(jsc_value_get_context(message), kind.c_str()));
    // Answered on the spot, so nothing is added to the owed replies.
    webkit_script_message_reply_return_value(reply, answer.get());
    return TRUE;
}

// Keeps the view on the application's own page: links and redirects elsewhere are ignored, as are
// requests for new windows. TRUE means the decision was made here.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // FALSE leaves the response to WebKit's default handling; the navigation that led to it was
    // already decided below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The cast holds because the other two decision types have returned by now.
    auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    if (is_own_uri(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data)
{
    // TRUE suppresses the menu, FALSE lets WebKit show it.
    return static_cast<Impl*>(data)->config.debug ? FALSE : TRUE;
}

// Hands the automation session the view that already exists instead of making another.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

// Tells a new automation session the application's name and version, and arranges for it to be
// given the existing view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl.config.application_name.c_str());
    // The version the build was given, major.minor.micro.
    guint64 parts[3] = {0, 0, 0};
    std::string_view version = impl.config.version;
    for (auto& part : parts) {
        // Takes one part per round: "1.4.2" gives 1, 4 and 2, and "2.1" gives 2, 1 and 0, because
        // the text left after the last part is empty and parses as 0. Parsing stops at a
        // non-digit, so "2-rc1" counts as 2.
        auto const dot = version.find('.');
        part = g_ascii_strtoull(std::string(version.substr(0, dot)).c_str(), nullptr, 10);
        version = dot == std::string_view::npos ? std::string_view{} : version.substr(dot + 1);
    }
    webkit_application_info_set_version(info, static_cast<guint64>(parts[0]), static_cast<guint64>(parts[1]),
                                        static_cast<guint64>(parts[2]));
    webkit_automation_session_set_application_info(session, info);
    // Tied to the view: the session may outlive the channel, and the handler goes with the view.
    g_signal_connect_object(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl.view.get(),
                            static_cast<GConnectFlags>(0));
}

}  // namespace

// Builds everything the page needs before it can load: the context and its scheme, the content
// manager with scripts and message handlers, then the view that takes both. The handlers receive a
// bare pointer to the state, which is why the destructor must disconnect them.
PageChannel::PageChannel(std::shared_ptr<MainThread> main, PageConfig const& config, PageCallbacks const& callbacks)
    : m_impl(std::make_unique<Impl>(std::move(main), config, callbacks))
{
    expect_main_thread("the page made");
    Impl& impl = *m_impl;
    impl.context.reset(webkit_web_context_new());
    // The engine keeps the handler for the context's life, which may be longer than the channel's.
    webkit_web_context_register_uri_scheme(impl.context.get(), "app", serve_request, new std::weak_ptr<Impl*>(impl.alive),
                                           [](gpointer data) { delete static_cast<std::weak_ptr<Impl*>*>(data); });
    // Automation has to be allowed on the context here and also requested when the view is made
    // below.
    if (config.automation) {
        webkit_web_context_set_automation_allowed(impl.context.get(), TRUE);
        g_signal_connect(impl.context.get(), "automation-started", G_CALLBACK(on_automation_started), &impl);
    }

    impl.content.reset(webkit_user_content_manager_new());
    // Injected at document start and into the top frame only, so the bridge exists before the
    // page's scripts run and embedded frames do not get it.
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(config.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(impl.content.get(), script);
    if (!config.style.empty()) {
        g_autoptr(WebKitUserStyleSheet) sheet = webkit_user_style_sheet_new(
            config.style.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(impl.content.get(), sheet);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(impl.content.get(), "bkf", nullptr);
    // The part after "::" limits the handler to messages posted under that name, so benchmark
    // messages do not arrive here.
    g_signal_connect(impl.content.get(), "script-message-with-reply-received::bkf", G_CALLBACK(on_message), &impl);
    if (!config.bench.empty()) {
        webkit_user_content_manager_register_script_message_handler_with_reply(impl.content.get(), "bkfbench", nullptr);
        g_signal_connect(impl.content.get(), "script-message-with-reply-received::bkfbench", G_CALLBACK(on_bench_mark), &impl);
    }

    // The context, the content manager and the automation flag can be given only at construction,
    // hence g_object_new with properties.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context.get(), "user-content-manager",
                                              impl.content.get(), "is-controlled-by-automation", config.automation ? TRUE : FALSE,
                                              nullptr));
    // A new widget starts with a floating reference. Sinking it gives the channel a reference of
    // its own, and the window that later shows the view adds another.
    impl.view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, config.debug ? TRUE : FALSE);
    // Stops scripts from opening windows unprompted; requests that still come, such as from a
    // clicked link, are ignored in on_decide_policy.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Auto leaves WebKit's own choice of policy untouched.
    if (config.compositing != Compositing::Auto)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         config.compositing == Compositing::On
                                                             ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                             : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Scales each colour from 0–255 to the 0–1 that GDK expects: 51 becomes 0.2. The last value
    // makes the background opaque.
    GdkRGBA const background{config.background[0] / 255.0, config.background[1] / 255.0, config.background[2] / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &impl);
    // The view stops being a drop target, so things dragged onto the window are not dropped into
    // the page.
    gtk_drag_dest_unset(GTK_WIDGET(view));
    // The page is gone with its view: nothing more is sent to it or taken from it.
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Impl*>(data)->serving = false; }),
                     &impl);
}

// Ends the page's traffic first, then disconnects the handlers whose data is this state. The
// window may still hold the view, and its later "destroy" signal would otherwise write to freed
// memory. The scheme handler cannot be disconnected and relies on `alive` instead.
PageChannel::~PageChannel()
{
    expect_main_thread("the page destroyed");
    close();
    if (m_impl->view)
        g_signal_handlers_disconnect_by_data(m_impl->view.get(), m_impl.get());
    if (m_impl->content)
        g_signal_handlers_disconnect_by_data(m_impl->content.get(), m_impl.get());
    if (m_impl->context)
        g_signal_handlers_disconnect_by_data(m_impl->context.get(), m_impl.get());
}

void PageChannel::load()
{
    expect_main_thread("the page loaded");
    // The web process starts loading the page while the rest of the application sets itself
    // up: its requests (files and bridge messages) are answered from the event loop, which runs
    // only after the setup step.
    m_impl->serving = true;
    // The mark goes out just before the load begins, so the page's later marks can be measured
    // against it.
    if (!m_impl->config.bench.empty())
        print_bench_mark("native-window");
    webkit_web_view_load_uri(m_impl->view.get(), "app://main/index.html");
}

// Builds a script that fires the event. With name "ready" and detail {"a":1} it reads:
// window.dispatchEvent(new CustomEvent("ready", { detail: {"a":1} }));
void PageChannel::send(std::string_view name, std::string_view detail_json)
{
    expect_main_thread("an event sent to the page");
    // Events are dropped, not queued, before load() and after the page has closed.
    if (!m_impl->serving || m_impl->replies->closed)
        return;
    // Both parts are JSON text, so they are script literals as they are.
    std::string script = "window.dispatchEvent(new CustomEvent(";
    g_autofree char* quoted = g_strescape(std::string(name).c_str(), nullptr);
    // The detail goes in unescaped, so it must be one complete JSON value.
    script += "\"" + std::string(quoted) + "\", { detail: " + std::string(detail_json) + " }));";
    // No callback is given, so the call returns at once and the script's result or error is not
    // reported.
    webkit_web_view_evaluate_javascript(m_impl->view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// May be called more than once: the destructor calls it again, and by then there is nothing left
// to clear.
void PageChannel::close()
{
    expect_main_thread("the page closed");
    // Both flags are set before the replies are let go, so a message or event arriving from then
    // on is turned away and adds no new entry.
    m_impl->replies->closed = true;
    m_impl->serving = false;
    // Each owed promise ends (resolving to nothing) as its reply is let go, here.
    m_impl->replies->pending.clear();
}

// The pointer is borrowed: whoever shows the view must take a reference to keep it past the
// channel.
void* PageChannel::native_view() const { return m_impl->view.get(); }

double PageChannel::zoom() const
{
    expect_main_thread("the page's zoom read");
    // Without a view the zoom reads as 100 %.
    return m_impl->view ? webkit_web_view_get_zoom_level(m_impl->view.get()) : 1.0;
}

void PageChannel::set_zoom(double level)
{
    expect_main_thread("the page zoomed");
    if (m_impl->view)
        webkit_web_view_set_zoom_level(m_impl->view.get(), level);
}

void PageChannel::print_bench_mark(char const* text)
{
    // GLib's monotonic clock counts microseconds, so 2500 prints as 2.5 milliseconds.
    std::fprintf(stderr, "bkf-mark %.1f %s\n", static_cast<double>(g_get_monotonic_time()) / 1000.0, text);
    std::fflush(stderr);
}

}  // namespace bkf::platform
