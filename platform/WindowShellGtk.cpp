/*
 * Runs one frameless GTK window holding a WebKit view, serves its page under a scheme of its own
 * and carries messages between the page and the callbacks. run_window settles the drawing policy
 * before GTK starts, then enters the GApplication loop; the first command line or open request
 * builds the window, and later ones go to the window already there. The signal handlers share one
 * Shell on run_window's stack, which g_shell points to while the loop runs, so that send_to_page
 * and show_notification can find it. Work from other threads enters through run_on_main_thread.
 */
#include "platform/WindowShell.h"

#include "platform/FontFamilies.h"
#include "platform/OwnEnvironment.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <array>
#include <csignal>
#include <future>
#include <memory>
#include <string>

namespace bkf::platform {

namespace {

constexpr char const* kOrigin = "app://main/";
// The longest line of a later start's standard input that is read.
constexpr std::size_t kMaxRemoteLineBytes = 1u << 20;
constexpr int kResizeBorder = 6;

// Drops one reference, so a GObjectPtr must be given a reference it owns; borrowed pointers, such
// as the view's settings, stay raw.
template <class T>
struct GObjectDeleter {
    void operator()(T* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Cuts the page's font stacks to the installed families on GLib's worker threads while GTK
// starts (asking the font configuration takes some milliseconds); the style is taken just
// before the view is made. Whatever path the start takes, the worker is waited for.
class FontStyleQuery {
public:
    // Keeps stacks by reference and hands this object to a worker thread, so the caller's vector
    // must outlive the query and stay unchanged until the style is there.
    explicit FontStyleQuery(std::vector<FontStack> const& stacks)
        : m_stacks(stacks)
    {
        m_result = m_promise.get_future();
        // Nothing to look up: the promise is met at once with an empty style and no thread is
        // used. open_window then adds no style sheet.
        if (m_stacks.empty()) {
            m_promise.set_value({});
            return;
        }
        // The task only brings the work to a thread. It has no callback, so the result travels
        // through the promise, and g_task_run_in_thread keeps its own reference after this one is
        // dropped.
        GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, nullptr, nullptr));
        g_task_set_task_data(task.get(), this, nullptr);
        g_task_run_in_thread(task.get(), [](GTask* task, gpointer, gpointer data, GCancellable*) {
            auto* self = static_cast<FontStyleQuery*>(data);
            self->m_promise.set_value(font_stack_style(self->m_stacks, font_family_installed));
            g_task_return_boolean(task, TRUE);
        });
    }
    // The worker holds a pointer to this object, so it can be neither copied nor moved.
    FontStyleQuery(FontStyleQuery const&) = delete;
    FontStyleQuery& operator=(FontStyleQuery const&) = delete;
    ~FontStyleQuery()
    {
        // The future is no longer valid once style() has taken the result. Until then the worker
        // may still be using m_stacks and m_promise, so the members must not go away yet.
        if (m_result.valid())
            m_result.wait();
    }

    // Blocks on the first call until the worker is done. A future gives its result once, so it is
    // kept in m_style for later calls; the returned reference lives as long as the query.
    std::string const& style()
    {
        if (!m_style)
            m_style = m_result.get();
        return *m_style;
    }

private:
    std::vector<FontStack> const& m_stacks;
    std::promise<std::string> m_promise;
    std::future<std::string> m_result;
    std::optional<std::string> m_style;
};

struct EventDeleter {
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
};

// State shared by the signal handlers. config, callbacks and fonts point to objects of run_window
// and its caller, which outlive the loop. window and view are borrowed from GTK and become null in
// the destroy handler, so code that can run after closing has to test them.
struct Shell {
    WindowConfig const* config = nullptr;
    WindowCallbacks const* callbacks = nullptr;
    GtkApplication* application = nullptr;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> content;
    GObjectPtr<GtkCssProvider> css;
    FontStyleQuery* fonts = nullptr;
    // Decided once, before GTK starts, since it also decides whether GDK loads GL.
    WindowConfig::Compositing compositing = WindowConfig::Compositing::Auto;
    // Destroyed with the window, which the application owns.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // A copy of the latest button press on the view; window_action needs its button, place and
    // time to start a move.
    std::unique_ptr<GdkEvent, EventDeleter> last_press;
    // The size and position of the window when last neither maximised nor fullscreen.
    WindowGeometry normal;
    // True from just before the page load is asked for until the window is destroyed or setup
    // fails. send_to_page and the origin test in on_message depend on it.
    bool serving = false;
    // Set before the first attempt to build a window and never cleared, so a request arriving
    // after the window closed builds no second one. Still false after the loop, it tells
    // run_window that this start was forwarded.
    bool opened_once = false;
    bool setup_failed = false;
};

// The one window of the process, for what reaches it from outside its callbacks.
Shell* g_shell = nullptr;

bool is_own_uri(char const* uri) { return uri && g_str_has_prefix(uri, kOrigin); }

void serve_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request);
    while (!path.empty() && path.front() == '/')
        path.erase(path.begin());
    if (path.empty())
        path = "index.html";
    std::optional<ServedFile> file;
    if (is_own_uri(uri))
        file = shell->callbacks->serve(path);
    if (!file) {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    // The stream is read after this function has returned and file is gone, so it gets its own
    // copy of the bytes, which g_free releases with the stream.
    gsize const size = file->bytes.size();
    gpointer copy = g_memdup2(file->bytes.data(), size);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(copy, static_cast<gssize>(size), g_free));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_content_type(response.get(), file->content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    // The response takes ownership of these headers in
    // webkit_uri_scheme_response_set_http_headers, so they are not freed here.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", shell->config->content_security_policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The page's promise of one message, held until the answer is there.
struct PendingReply {
    // Takes its own references, since the handler's arguments are only lent for the length of the
    // signal and the answer may come much later.
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r))
        , context(JSC_CONTEXT(g_object_ref(c)))
    {
    }
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;

    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
};

// Ownership is shared because a std::function must be copyable and PendingReply is not. Each copy
// of the function, and the job handed to the main thread, keeps the reply alive.
ReplyFunction make_reply(WebKitScriptMessageReply* reply, JSCContext* context)
{
    auto pending = std::make_shared<PendingReply>(reply, context);
    // Every reply is given to the page on the main thread, whichever thread answers.
    return [pending](std::string json) {
        run_on_main_thread([pending, json = std::move(json)] {
            // A plain string crosses to the page far faster than a structured value; the page parses it.
            g_autoptr(JSCValue) value = jsc_value_new_string(pending->context.get(), json.c_str());
            webkit_script_message_reply_return_value(pending->reply, value);
        });
    };
}

// Carries out a window request of the page; names not listed are ignored. A close goes through
// gtk_window_close and so through on_delete, which reports the geometry, just as when the desktop
// closes the window.
void window_action(Shell* shell, std::string_view action)
{
    GtkWindow* window = GTK_WINDOW(shell->window);
    if (action == "minimize") {
        gtk_window_iconify(window);
    } else if (action == "toggleMaximize") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
    } else if (action == "close") {
        gtk_window_close(window);
    } else if (action == "startDragging" && shell->last_press) {
        // GTK needs the button, screen coordinates and time of the press that began the drag. The
        // action's name carries none of them, so they come from the event kept by on_button_press;
        // before any press the request is dropped.
        auto const& press = shell->last_press->button;
        gtk_window_begin_move_drag(window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                   static_cast<gint>(press.y_root), press.time);
    }
}

// Hands the page's message on as JSON together with its origin. A message from another page is not
// held back here but marked Other, so the callback has to decide by the origin. Returning TRUE
// tells WebKit that the reply is taken care of, now or later, through the reference held by
// make_reply.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    // Zero asks for JSON without indentation. Where no JSON comes back, the callback gets the text
    // null.
    g_autofree char* json = jsc_value_to_json(message, 0);
    // Only the application's own page, in the view, may reach the native side.
    auto const origin = shell->serving && is_own_uri(webkit_web_view_get_uri(shell->view)) ? PageOrigin::Own : PageOrigin::Other;
    shell->callbacks->message(json ? json : "null", origin, make_reply(reply, jsc_value_get_context(message)),
                              [shell](std::string_view action) { window_action(shell, action); });
    return TRUE;
}

// Whether a GPU can render for the engine: a DRM render node. Without one, WebKit composites
// through a software GL.
bool has_gpu_render_node()
{
    g_autoptr(GDir) dri = g_dir_open("/dev/dri", 0, nullptr);
    if (!dri)
        return false;
    // An entry such as renderD128 matches, card0 does not; one match is enough.
    while (char const* name = g_dir_read_name(dri))
        if (g_str_has_prefix(name, "renderD"))
            return true;
    return false;
}

// The policy the view gets: the configured one, or off where no GPU can render.
WindowConfig::Compositing compositing_policy(WindowConfig const& config)
{
    // A configured On or Off wins without a look at the hardware.
    if (config.compositing != WindowConfig::Compositing::Auto)
        return config.compositing;
    return has_gpu_render_node() ? WindowConfig::Compositing::Auto : WindowConfig::Compositing::Off;
}

// GLib's monotonic time is in microseconds, so 1234500 is printed as 1234.5.
void print_bench_mark(char const* text)
{
    std::fprintf(stderr, "bkf-mark %.1f %s\n", static_cast<double>(g_get_monotonic_time()) / 1000.0, text);
    std::fflush(stderr);
}

// A benchmark's mark, printed with the monotonic time in milliseconds.
gboolean on_bench_mark(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    g_autofree char* text = jsc_value_to_string(message);
    print_bench_mark(text ? text : "");
    // The page's call returned a promise; a null answer settles it, as a mark has no result.
    GObjectPtr<JSCValue> none(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, none.get());
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    if (is_own_uri(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// TRUE stops the menu from showing, so it appears in debug mode only.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data)
{
    return static_cast<Shell*>(data)->config->debug ? FALSE : TRUE;
}

// Finds the window edge or corner under a point of the widget, or nothing for the inside. With a
// border of 6 and a width of 1400, x from 0 to 5 is left and x from 1394 to 1399 is right. Corners
// are tested before sides, since a point in a corner also meets the test of both its sides.
std::optional<GdkWindowEdge> edge_at(GtkWidget* widget, double x, double y)
{
    int const w = gtk_widget_get_allocated_width(widget);
    int const h = gtk_widget_get_allocated_height(widget);
    bool const left = x < kResizeBorder, right = x >= w - kResizeBorder;
    bool const top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
    if (top && left)
        return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right)
        return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left)
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right)
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top)
        return GDK_WINDOW_EDGE_NORTH;
    if (bottom)
        return GDK_WINDOW_EDGE_SOUTH;
    if (left)
        return GDK_WINDOW_EDGE_WEST;
    if (right)
        return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

// Sees a button press on the view before the page does. FALSE passes it on to the page; TRUE keeps
// it back when a resize begins.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    // The event is only lent for this handler, while the page's request to start dragging arrives
    // later as a message, so a copy is kept.
    shell->last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    // A frameless window has no edges of its own: the outermost pixels of the page resize it.
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS && !gtk_window_is_maximized(GTK_WINDOW(shell->window))) {
        if (auto edge = edge_at(widget, event->x, event->y)) {
            gtk_window_begin_resize_drag(GTK_WINDOW(shell->window), *edge, static_cast<gint>(event->button),
                                         static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
            return TRUE;
        }
    }
    return FALSE;
}

// Automation gets the window's one view instead of a new one. open_window has already made it as
// controlled by automation, which can be set only when a view is created.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) { return static_cast<Shell*>(data)->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->config->application_name.c_str());
    // The version the build was given, major.minor.micro.
    guint64 parts[3] = {0, 0, 0};
    std::string_view version = shell->config->version;
    // Each round cuts one part off the front and reads its leading digits: 2.10.3-rc1 gives 2, 10
    // and 3. A missing part is read from an empty string and becomes 0, so 1.4 gives 1, 4 and 0.
    for (auto& part : parts) {
        auto const dot = version.find('.');
        part = g_ascii_strtoull(std::string(version.substr(0, dot)).c_str(), nullptr, 10);
        version = dot == std::string_view::npos ? std::string_view{} : version.substr(dot + 1);
    }
    webkit_application_info_set_version(info, static_cast<guint64>(parts[0]), static_cast<guint64>(parts[1]),
                                        static_cast<guint64>(parts[2]));
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
}

// GLib calls this from the main loop, not inside the signal itself, so it may use GTK. With a
// window the usual closing path is taken and on_delete still runs; without one the loop is ended
// directly. The source is kept, because run_window removes it by its id afterwards.
gboolean on_terminate(gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    if (shell->window)
        gtk_window_close(GTK_WINDOW(shell->window));
    else
        g_application_quit(G_APPLICATION(shell->application));
    return G_SOURCE_CONTINUE;
}

// Whether a window at `g` would show its top edge (where it is dragged from) on some monitor.
bool reachable(WindowGeometry const& g)
{
    GdkDisplay* display = gdk_display_get_default();
    int const monitors = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < monitors; ++i) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        // The strip is 32 pixels high, and 64 by 16 pixels of it must show on one monitor. With a
        // work area starting at y 0, a window at y -16 shows 16 rows and passes, one at -17 shows
        // 15 and fails.
        GdkRectangle const top{g.x, g.y, g.width, 32};
        GdkRectangle shared{};
        if (gdk_rectangle_intersect(&area, &top, &shared) && shared.width >= 64 && shared.height >= 16)
            return true;
    }
    return false;
}

// A Wayland client can neither learn nor set its place on the screen. The answer comes from the
// open display, so ask only after gtk_init_check; before that there is no display and the answer
// is false.
bool places_windows()
{
#ifdef GDK_WINDOWING_X11
    return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
    return false;
#endif
}

// Sets the configured size, centred, first, so that leaving early still gives a complete
// placement. A remembered size counts even where its position does not, but not below the minimum:
// a stored width of 800 with a minimum of 1000 opens at 1000. The maximised state is asked for on
// top, so the default size remains for when the window is restored.
void place_window(GtkWindow* window, WindowConfig const& config)
{
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (!config.geometry)
        return;
    WindowGeometry const& g = *config.geometry;
    gtk_window_set_default_size(window, std::max(g.width, config.min_width), std::max(g.height, config.min_height));
    if (g.positioned && places_windows() && reachable(g)) {
        gtk_window_set_position(window, GTK_WIN_POS_NONE);
        gtk_window_move(window, g.x, g.y);
    }
    if (g.maximized)
        gtk_window_maximize(window);
}

// Keeps shell->normal up to date as the window moves and changes size, for on_delete to report.
// FALSE lets GTK go on handling the event.
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    GtkWindow* window = GTK_WINDOW(widget);
    GdkWindow* surface = gtk_widget_get_window(widget);
    auto const state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
    // In these states the size and position are not the ones to come back to, so the last normal
    // ones stay.
    if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED))
        return FALSE;
    gtk_window_get_size(window, &shell->normal.width, &shell->normal.height);
    shell->normal.positioned = places_windows();
    if (shell->normal.positioned)
        gtk_window_get_position(window, &shell->normal.x, &shell->normal.y);
    return FALSE;
}

// Reports the last normal geometry with the present maximised state before the window goes. A
// width of 0 means that on_configure has recorded nothing, and then nothing is reported. Returning
// FALSE lets GTK destroy the window, which runs the destroy handler set in open_window.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    if (shell->callbacks->closing && shell->normal.width > 0) {
        WindowGeometry g = shell->normal;
        g.maximized = gtk_window_is_maximized(GTK_WINDOW(widget));
        shell->callbacks->closing(g);
    }
    return FALSE;
}

// Builds the window with its view, runs the setup step and loads the page; false when the
// setup step failed.
bool open_window(Shell& shell)
{
    // The scheme, the scripts and the message handlers must be in place before the load is asked
    // for at the end, since the bridge script runs at document start and the page may call the
    // native side at once.
    WindowConfig const& config = *shell.config;
    shell.context.reset(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(shell.context.get(), "app", serve_request, &shell, nullptr);
    if (config.automation) {
        webkit_web_context_set_automation_allowed(shell.context.get(), TRUE);
        g_signal_connect(shell.context.get(), "automation-started", G_CALLBACK(on_automation_started), &shell);
    }

    shell.content.reset(webkit_user_content_manager_new());
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(config.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(shell.content.get(), script);
    // Waits here if the worker is not done yet. The sheet has to be with the content manager
    // before the load, or the first layout would miss it.
    if (std::string const& fonts = shell.fonts->style(); !fonts.empty()) {
        g_autoptr(WebKitUserStyleSheet) sheet = webkit_user_style_sheet_new(fonts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                            WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(shell.content.get(), sheet);
    }
    // Gives the page window.webkit.messageHandlers.bkf, whose postMessage returns a promise that
    // the function from make_reply settles. The signal's detail is the handler's name, so
    // on_message does not see the messages of bkfbench.
    webkit_user_content_manager_register_script_message_handler_with_reply(shell.content.get(), "bkf", nullptr);
    g_signal_connect(shell.content.get(), "script-message-with-reply-received::bkf", G_CALLBACK(on_message), &shell);
    if (config.bench) {
        webkit_user_content_manager_register_script_message_handler_with_reply(shell.content.get(), "bkfbench", nullptr);
        g_signal_connect(shell.content.get(), "script-message-with-reply-received::bkfbench", G_CALLBACK(on_bench_mark), nullptr);
    }

    // Belonging to the application, the window keeps g_application_run going; once it is destroyed
    // no window is left and the loop can end.
    shell.window = gtk_application_window_new(shell.application);
    GtkWindow* window = GTK_WINDOW(shell.window);
    gtk_window_set_title(window, config.title.c_str());
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    place_window(window, config);
    g_signal_connect(shell.window, "configure-event", G_CALLBACK(on_configure), &shell);
    g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete), &shell);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, TRUE);

    // Each colour takes two hex digits, so {5, 13, 16} becomes #050D10 and the rule is 37
    // characters long whatever the colour, which fits the buffer with its closing null.
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: #%02X%02X%02X; }", config.background[0], config.background[1],
                  config.background[2]);
    shell.css.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(shell.css.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(shell.window), GTK_STYLE_PROVIDER(shell.css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // Context, content manager and automation flag can be given only while the view is
    // constructed, hence g_object_new with properties and no setters afterwards.
    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(), "user-content-manager",
                                              shell.content.get(), "is-controlled-by-automation",
                                              config.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
    webkit_settings_set_enable_developer_extras(settings, config.debug ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Auto leaves WebKit's own policy in place; On and Off replace it.
    auto const compositing = shell.compositing;
    if (compositing != WindowConfig::Compositing::Auto)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         compositing == WindowConfig::Compositing::On
                                                             ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                             : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The view's own background has the same colour as the window's, so no other colour flashes up
    // before the page is drawn. The bytes become fractions: 13 gives about 0.051.
    GdkRGBA const background{config.background[0] / 255.0, config.background[1] / 255.0, config.background[2] / 255.0, 1.0};
    webkit_web_view_set_background_color(shell.view, &background);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), &shell);
    g_signal_connect(shell.view, "button-press-event", G_CALLBACK(on_button_press), &shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
    // The view stops being a drop target, so a file dragged onto it is not handed to WebKit.
    gtk_drag_dest_unset(GTK_WIDGET(shell.view));
    // Runs whichever way the window goes: closed by the user, by on_terminate or after a failed
    // setup. From then on the null pointers make send_to_page and on_action do nothing.
    g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* s = static_cast<Shell*>(data);
                         s->serving = false;
                         s->window = nullptr;
                         s->view = nullptr;
                     }),
                     &shell);

    gtk_widget_show_all(shell.window);
    gtk_window_present(window);

    // The web process starts loading the page while the rest of the application sets itself
    // up: its requests (files and bridge messages) are answered from the event loop, which runs
    // only after the setup step.
    shell.serving = true;
    if (config.bench)
        print_bench_mark("native-window");
    webkit_web_view_load_uri(shell.view, "app://main/index.html");
    bool const set_up = shell.callbacks->setup();
    if (config.bench)
        print_bench_mark("native-setup");
    // Destroying the window takes the last one from the application, so the loop can end. The
    // caller records the failure in setup_failed for run_window.
    if (!set_up) {
        shell.serving = false;
        gtk_widget_destroy(shell.window);
        shell.window = nullptr;
        return false;
    }
    return true;
}

// What a later start of the launcher asked for, answered by this process.
RemoteInvocation remote_invocation(GApplicationCommandLine* command_line)
{
    RemoteInvocation call;
    gint argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
    for (gint i = 1; i < argc; ++i)
        call.arguments.emplace_back(argv[i]);
    // Each of these keeps the command line alive; the caller's process ends when the last one
    // is gone, with the status set last.
    auto held = std::shared_ptr<GApplicationCommandLine>(G_APPLICATION_COMMAND_LINE(g_object_ref(command_line)), g_object_unref);
    // The text is passed as an argument with its length, because a string_view need not end in a
    // null and may hold percent signs that are not meant as a format.
    call.print = [held](std::string_view text) {
        g_application_command_line_print(held.get(), "%.*s", static_cast<int>(text.size()), text.data());
    };
    call.print_error = [held](std::string_view text) {
        g_application_command_line_printerr(held.get(), "%.*s", static_cast<int>(text.size()), text.data());
    };
    // Gives up this function's own hold, which is why the lambda is mutable and can be run only
    // once.
    call.finish = [held](int status) mutable {
        g_application_command_line_set_exit_status(held.get(), status);
        held.reset();
    };
    // The caller's input, read in blocks of what has arrived and cut into bounded lines.
    struct Input {
        // Shared by read_line and a read under way, so it lives on if the caller drops read_line
        // before the block arrives.
        GObjectPtr<GInputStream> stream;
        text::LineSplitter lines{kMaxRemoteLineBytes};
        bool ended = false;

        // Gives one line to the function, or nothing at the end of the input. A line already cut
        // is given before this returns; otherwise a block is read and this is called again from
        // the main loop, until a line is ready or the input ends. Ask for the next line only after
        // the last was delivered, since a GInputStream allows one pending read at a time.
        static void read(std::shared_ptr<Input> self, std::function<void(std::optional<text::InputLine>)> then)
        {
            if (auto line = self->lines.next()) {
                then(std::move(line));
                return;
            }
            // Where the caller passed on no standard input, the first call already reports the
            // end.
            if (self->ended || !self->stream) {
                then(std::nullopt);
                return;
            }
            struct Step {
                std::shared_ptr<Input> self;
                std::function<void(std::optional<text::InputLine>)> then;
            };
            // Taken before the call, because self is moved into the Step within the same argument
            // list, and arguments are evaluated in no fixed order.
            GInputStream* stream = self->stream.get();
            g_input_stream_read_bytes_async(
                stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Step> step(static_cast<Step*>(data));
                    g_autoptr(GError) error = nullptr;
                    g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
                    gsize size = 0;
                    auto const* data_bytes = bytes ? static_cast<char const*>(g_bytes_get_data(bytes, &size)) : nullptr;
                    // An empty block is the end of the stream. An error leaves bytes null and size
                    // 0, so it counts as the end too. After finish() the splitter is asked once
                    // more for a line before the end is reported.
                    if (size == 0) {
                        step->self->ended = true;
                        step->self->lines.finish();
                    } else {
                        step->self->lines.feed(std::string_view(data_bytes, size));
                    }
                    read(std::move(step->self), std::move(step->then));
                },
                new Step{std::move(self), std::move(then)});
        }
    };
    auto input = std::make_shared<Input>();
    input->stream.reset(g_application_command_line_get_stdin(held.get()));
    call.read_line = [input](std::function<void(std::optional<text::InputLine>)> then) { Input::read(input, std::move(then)); };
    return call;
}

// The first command line opens the window, and what is returned becomes the exit status of the
// start that sent it. Once the window has closed, a further one is answered with 0 and opens
// nothing.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    if (!shell->window) {
        if (shell->opened_once)
            return 0;
        shell->opened_once = true;
        if (!open_window(*shell)) {
            shell->setup_failed = true;
            return 1;
        }
        return 0;
    }
    // A later start of the launcher: what it asked for is answered here, by the one process
    // that owns the state; a plain start shows this window.
    if (!g_application_command_line_get_is_remote(command_line) || !shell->callbacks->remote
        || !shell->callbacks->remote(remote_invocation(command_line)))
        gtk_window_present(GTK_WINDOW(shell->window));
    // What this handler returns becomes the caller's status: keep one already set.
    return g_application_command_line_get_exit_status(command_line);
}

// An open request can arrive before any command line, so the window is made here too, under the
// same opened_once rule. The links reach the callback only after open_window, and with it the
// setup step, has succeeded.
void on_open(GApplication*, GFile** files, gint count, gchar const*, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    if (!shell->window) {
        if (shell->opened_once)
            return;
        shell->opened_once = true;
        if (!open_window(*shell)) {
            shell->setup_failed = true;
            return;
        }
    }
    std::vector<std::string> uris;
    for (gint i = 0; i < count; ++i) {
        g_autofree char* uri = g_file_get_uri(files[i]);
        if (uri)
            uris.emplace_back(uri);
    }
    if (shell->callbacks->open)
        shell->callbacks->open(uris);
    gtk_window_present(GTK_WINDOW(shell->window));
}

// A notification's button or body was clicked.
void on_action(GSimpleAction* action, GVariant* parameter, gpointer data)
{
    // A click that comes without a window is dropped. A parameter that is there is a string, since
    // run_window registers the actions with G_VARIANT_TYPE_STRING.
    auto* shell = static_cast<Shell*>(data);
    if (!shell->window || !shell->callbacks->action || !parameter)
        return;
    shell->callbacks->action(g_action_get_name(G_ACTION(action)), g_variant_get_string(parameter, nullptr));
}

}  // namespace

// Runs the event as a script in the page without waiting for it; no callback is given, so the
// outcome is not reported back. detail_json goes into the script unquoted and must be one complete
// JSON value: an empty text would leave the script with a syntax error.
void send_to_page(std::string_view name, std::string_view detail_json, Raise raise)
{
    if (!g_shell || !g_shell->view || !g_shell->serving)
        return;
    // Both parts are JSON text, so they are script literals as they are.
    std::string script = "window.dispatchEvent(new CustomEvent(";
    g_autofree char* quoted = g_strescape(std::string(name).c_str(), nullptr);
    script += "\"" + std::string(quoted) + "\", { detail: " + std::string(detail_json) + " }));";
    webkit_web_view_evaluate_javascript(g_shell->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    if (raise == Raise::Front)
        gtk_window_present(GTK_WINDOW(g_shell->window));
}

// GApplication's own actions are found under the prefix app, so join-server becomes
// app.join-server and a click ends in on_action. The name must be one of config.actions, and the
// format s matches the string type they are registered with.
void show_notification(DesktopNotification const& n)
{
    if (!g_shell || !g_shell->application)
        return;
    GObjectPtr<GNotification> notification(g_notification_new(n.title.c_str()));
    g_notification_set_body(notification.get(), n.body.c_str());
    if (!n.default_action.empty())
        g_notification_set_default_action_and_target(notification.get(), ("app." + n.default_action).c_str(), "s",
                                                     n.default_target.c_str());
    for (auto const& button : n.buttons)
        g_notification_add_button_with_target(notification.get(), button.label.c_str(), ("app." + button.action).c_str(), "s",
                                              button.target.c_str());
    g_application_send_notification(G_APPLICATION(g_shell->application), n.id.c_str(), notification.get());
}

// The work moves to the heap, as it may run after the caller has returned. g_main_context_invoke
// runs it at once where the calling thread already owns the main context and queues it otherwise.
// On the main thread the work can therefore be finished before this returns, so a caller must not
// hold a lock that the work takes.
void run_on_main_thread(std::function<void()> work)
{
    auto* pending = new std::function<void()>(std::move(work));
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
            (*job)();
            return G_SOURCE_REMOVE;
        },
        pending);
}

// Runs the window's whole life on the calling thread. The order of the locals counts: the
// application is released before the Shell its handlers point to, and the Shell before fonts,
// whose destructor waits for the worker on an early return too. The callbacks serve, setup and
// message are called without a test and must be set; the others may be empty.
WindowResult run_window(WindowConfig const& config, WindowCallbacks const& callbacks)
{
    FontStyleQuery fonts(config.font_stacks);
    // Without compositing nothing here draws with GL; left to itself, GDK would still load the
    // GL driver (a software one, with LLVM, where there is no GPU) to choose its visuals. A
    // setting the user made is kept.
    auto const compositing = compositing_policy(config);
    if (compositing == WindowConfig::Compositing::Off)
        set_own_variable("GDK_GL", "disable");
    // GDK_GL has to be in the environment by now, as GDK starts here. places_windows needs the
    // open display and is asked only afterwards.
    if (!gtk_init_check(nullptr, nullptr))
        return {WindowOutcome::NoDisplay};
    // Nor does WebKit's DMA-BUF renderer then have anything to share with a GPU: on X11 it would
    // still set up EGL in this process, only to hand over buffers in shared memory (about 4 MiB
    // for nothing). Read when the web context is made; a setting the user made is kept.
    if (compositing == WindowConfig::Compositing::Off && places_windows())
        set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    Shell shell;
    shell.config = &config;
    shell.callbacks = &callbacks;
    shell.fonts = &fonts;
    shell.compositing = compositing;

    // One launcher per user session: a later start hands its command line to this one and ends.
    auto const flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN
                                                      | (config.unique ? 0 : G_APPLICATION_NON_UNIQUE));
    GObjectPtr<GtkApplication> application(gtk_application_new(config.application_id.c_str(), flags));
    shell.application = application.get();
    g_signal_connect(application.get(), "command-line", G_CALLBACK(on_command_line), &shell);
    g_signal_connect(application.get(), "open", G_CALLBACK(on_open), &shell);
    // The action map takes its own reference, so the local one may go at the end of each round.
    // One handler serves all the actions and tells them apart by name.
    for (auto const& name : config.actions) {
        GObjectPtr<GSimpleAction> action(g_simple_action_new(name.c_str(), G_VARIANT_TYPE_STRING));
        g_signal_connect(action.get(), "activate", G_CALLBACK(on_action), &shell);
        g_action_map_add_action(G_ACTION_MAP(application.get()), G_ACTION(action.get()));
    }
    g_shell = &shell;
    guint const term = g_unix_signal_add(SIGTERM, on_terminate, &shell);
    guint const interrupt = g_unix_signal_add(SIGINT, on_terminate, &shell);

    // g_application_run wants pointers to writable text, so they point into local copies that must
    // stay unchanged until it returns. The closing null is not counted: two arguments make 4
    // entries and a count of 3.
    std::vector<char*> argv;
    std::string program = config.application_name;
    argv.push_back(program.data());
    std::vector<std::string> arguments = config.arguments;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int const status = g_application_run(G_APPLICATION(application.get()), static_cast<int>(argv.size() - 1), argv.data());

    // The Shell ends with this function, so the global pointer is cleared and the two signal
    // sources, which hold the same address, are removed.
    g_shell = nullptr;
    g_source_remove(term);
    g_source_remove(interrupt);
    // Tested first, because a failed setup also leaves opened_once set and would otherwise be
    // reported as Closed.
    if (shell.setup_failed)
        return {WindowOutcome::SetupFailed};
    // No window was even tried here, so the command line went to the running launcher and status
    // is its answer.
    if (!shell.opened_once)
        return {WindowOutcome::Forwarded, status};
    return {WindowOutcome::Closed};
}

}  // namespace bkf::platform
