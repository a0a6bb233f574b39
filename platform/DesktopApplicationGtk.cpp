#include "platform/DesktopApplication.h"

#include "platform/GObjectPtr.h"
#include "platform/MainQueue.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdint>
#include <map>

namespace bkf::platform {

namespace {

// The longest line of a later start's standard input that is read.
constexpr std::size_t kMaxRemoteLineBytes = 1u << 20;

// The command lines of later starts that this process answers. They hold the bus's end of the
// caller; only the main thread touches them, and what other threads carry is a number.
struct CommandLines {
    struct Held {
        GObjectPtr<GApplicationCommandLine> line;
        GObjectPtr<GInputStream> input;
        text::LineSplitter lines{kMaxRemoteLineBytes};
        bool input_ended = false;
    };
    std::map<std::uint64_t, Held> held;
    std::uint64_t next = 0;
};

}  // namespace

struct DesktopApplication::Impl {
    ApplicationConfig config;
    GObjectPtr<GtkApplication> application;
    ApplicationCallbacks const* callbacks = nullptr;
    bool opened_once = false;
    bool setup_failed = false;
    bool closed = false;
    std::shared_ptr<CommandLines> command_lines = std::make_shared<CommandLines>();
    // Ends the reads of callers' input when the application closes.
    GObjectPtr<GCancellable> cancel{g_cancellable_new()};

    // Work queued for the main thread. The hand-over goes through the queue's lock, so the
    // tools that check threads see it; the loop is only woken through GLib.
    std::shared_ptr<MainQueue> queue = MainQueue::create();

    // A caller's command line, held until it is finished; its functions reach it by number.
    // Answers every caller still waiting with "the launcher closed before answering".
    void answer_waiting_callers();
    RemoteInvocation remote_invocation(GApplicationCommandLine* command_line);

    static void read_line(std::weak_ptr<CommandLines> const& weak, std::uint64_t id, GCancellable* cancel,
                          std::function<void(std::optional<text::InputLine>)> then);
};

RemoteInvocation DesktopApplication::Impl::remote_invocation(GApplicationCommandLine* command_line)
{
    RemoteInvocation call;
    gint argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
    for (gint i = 1; i < argc; ++i)
        call.arguments.emplace_back(argv[i]);
    std::uint64_t const id = command_lines->next++;
    auto& held = command_lines->held[id];
    held.line.reset(G_APPLICATION_COMMAND_LINE(g_object_ref(command_line)));
    held.input.reset(g_application_command_line_get_stdin(command_line));

    std::weak_ptr<CommandLines> weak = command_lines;
    auto find = [weak, id]() -> CommandLines::Held* {
        expect_main_thread("a command line of a later start used");
        auto lines = weak.lock();
        if (!lines)
            return nullptr;
        auto const it = lines->held.find(id);
        return it == lines->held.end() ? nullptr : &it->second;
    };
    call.print = [find](std::string_view text) {
        if (auto* held = find())
            g_application_command_line_print(held->line.get(), "%.*s", static_cast<int>(text.size()), text.data());
    };
    call.print_error = [find](std::string_view text) {
        if (auto* held = find())
            g_application_command_line_printerr(held->line.get(), "%.*s", static_cast<int>(text.size()), text.data());
    };
    call.finish = [weak, id](int status) {
        expect_main_thread("a command line of a later start finished");
        auto lines = weak.lock();
        if (!lines)
            return;
        auto const it = lines->held.find(id);
        if (it == lines->held.end())
            return;
        g_application_command_line_set_exit_status(it->second.line.get(), status);
        // Letting go of the command line ends the caller's process with the status set.
        lines->held.erase(it);
    };
    GCancellable* cancel_reads = cancel.get();
    call.read_line = [weak, id, cancel_reads](std::function<void(std::optional<text::InputLine>)> then) {
        read_line(weak, id, cancel_reads, std::move(then));
    };
    return call;
}

void DesktopApplication::Impl::read_line(std::weak_ptr<CommandLines> const& weak, std::uint64_t id, GCancellable* cancel,
                                         std::function<void(std::optional<text::InputLine>)> then)
{
    expect_main_thread("the input of a later start read");
    auto lines = weak.lock();
    if (!lines)
        return;
    auto found = lines->held.find(id);
    if (found == lines->held.end())
        return;
    auto& held = found->second;
    if (auto line = held.lines.next()) {
        then(std::move(line));
        return;
    }
    if (held.input_ended || !held.input) {
        then(std::nullopt);
        return;
    }
    // Read in blocks of what has arrived; the lines are cut from them with a bound.
    struct Step {
        std::weak_ptr<CommandLines> weak;
        std::uint64_t id;
        GCancellable* cancel;
        std::function<void(std::optional<text::InputLine>)> then;
    };
    g_input_stream_read_bytes_async(
        held.input.get(), 64 * 1024, G_PRIORITY_DEFAULT, cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Step> step(static_cast<Step*>(data));
            g_autoptr(GError) error = nullptr;
            g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            // The application has closed, or the caller was answered: nobody waits for this.
            auto lines = step->weak.lock();
            if (!lines)
                return;
            auto const found = lines->held.find(step->id);
            if (found == lines->held.end())
                return;
            gsize size = 0;
            auto const* data_bytes = bytes ? static_cast<char const*>(g_bytes_get_data(bytes, &size)) : nullptr;
            if (size == 0) {
                found->second.input_ended = true;
                found->second.lines.finish();
            } else {
                found->second.lines.feed(std::string_view(data_bytes, size));
            }
            read_line(step->weak, step->id, step->cancel, std::move(step->then));
        },
        new Step{weak, id, cancel, std::move(then)});
}

namespace {

using Impl = DesktopApplication::Impl;

// The first start of this process (command line or link) makes the window; false when its
// setup failed.
bool activate_once(Impl& impl)
{
    if (impl.opened_once)
        return !impl.setup_failed;
    impl.opened_once = true;
    if (!impl.callbacks->activate()) {
        impl.setup_failed = true;
        return false;
    }
    return true;
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    if (!impl.opened_once)
        return activate_once(impl) ? 0 : 1;
    if (impl.closed || impl.setup_failed)
        return 1;
    // A later start of the launcher: what it asked for is answered here, by the one process
    // that owns the state; a plain start shows this window.
    bool taken = false;
    if (g_application_command_line_get_is_remote(command_line) && impl.callbacks->remote) {
        std::uint64_t const id = impl.command_lines->next;
        taken = impl.callbacks->remote(impl.remote_invocation(command_line));
        // Not taken on: the caller ends as soon as this handler returns.
        if (!taken)
            impl.command_lines->held.erase(id);
    }
    if (!taken)
        impl.callbacks->present();
    // What this handler returns becomes the caller's status: keep one already set.
    return g_application_command_line_get_exit_status(command_line);
}

void on_open(GApplication*, GFile** files, gint count, gchar const*, gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    if (impl.closed || !activate_once(impl))
        return;
    std::vector<std::string> uris;
    for (gint i = 0; i < count; ++i) {
        g_autofree char* uri = g_file_get_uri(files[i]);
        if (uri)
            uris.emplace_back(uri);
    }
    if (impl.callbacks->open)
        impl.callbacks->open(uris);
    impl.callbacks->present();
}

// A notification's button or body was clicked.
void on_action(GSimpleAction* action, GVariant* parameter, gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    if (impl.closed || !impl.opened_once || impl.setup_failed || !impl.callbacks->action || !parameter)
        return;
    impl.callbacks->action(g_action_get_name(G_ACTION(action)), g_variant_get_string(parameter, nullptr));
}

// The loop has ended and the application is about to let go of the session bus: callers still
// waiting are answered now, while their answers can still leave (after `run`, GLib has already
// closed its end, and a caller saw only the bus's "no reply").
void on_shutdown(GApplication*, gpointer data) { static_cast<Impl*>(data)->answer_waiting_callers(); }

gboolean on_terminate(gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    if (impl.opened_once && !impl.setup_failed && impl.callbacks->terminate)
        impl.callbacks->terminate();
    else
        g_application_quit(G_APPLICATION(impl.application.get()));
    return G_SOURCE_CONTINUE;
}

}  // namespace

DesktopApplication::DesktopApplication(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

std::unique_ptr<DesktopApplication> DesktopApplication::create(ApplicationConfig config)
{
    // The launcher set the locale before its first thread started; GTK setting it again now
    // would race the threads that use it, and undo what the message language chose.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    mark_main_thread();
    auto impl = std::make_unique<Impl>();
    impl->config = std::move(config);
    // One launcher per user session: a later start hands its command line to this one and ends.
    auto const flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN
                                                      | (impl->config.unique ? 0 : G_APPLICATION_NON_UNIQUE));
    impl->application.reset(gtk_application_new(impl->config.application_id.c_str(), flags));
    g_signal_connect(impl->application.get(), "command-line", G_CALLBACK(on_command_line), impl.get());
    g_signal_connect(impl->application.get(), "open", G_CALLBACK(on_open), impl.get());
    g_signal_connect(impl->application.get(), "shutdown", G_CALLBACK(on_shutdown), impl.get());
    for (auto const& name : impl->config.actions) {
        GObjectPtr<GSimpleAction> action(g_simple_action_new(name.c_str(), G_VARIANT_TYPE_STRING));
        g_signal_connect(action.get(), "activate", G_CALLBACK(on_action), impl.get());
        g_action_map_add_action(G_ACTION_MAP(impl->application.get()), G_ACTION(action.get()));
    }
    return std::unique_ptr<DesktopApplication>(new DesktopApplication(std::move(impl)));
}

DesktopApplication::~DesktopApplication()
{
    expect_main_thread("the application destroyed");
    close();
    m_impl->queue->close();
}

ApplicationResult DesktopApplication::run(ApplicationCallbacks const& callbacks)
{
    expect_main_thread("the application run");
    m_impl->callbacks = &callbacks;
    guint const term = g_unix_signal_add(SIGTERM, on_terminate, m_impl.get());
    guint const interrupt = g_unix_signal_add(SIGINT, on_terminate, m_impl.get());

    std::vector<char*> argv;
    std::string program = m_impl->config.program_name;
    argv.push_back(program.data());
    std::vector<std::string> arguments = m_impl->config.arguments;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int const status =
        g_application_run(G_APPLICATION(m_impl->application.get()), static_cast<int>(argv.size() - 1), argv.data());

    g_source_remove(term);
    g_source_remove(interrupt);
    if (m_impl->setup_failed)
        return {ApplicationOutcome::SetupFailed, status};
    if (!m_impl->opened_once)
        return {ApplicationOutcome::Forwarded, status};
    return {ApplicationOutcome::Ended, status};
}

bool DesktopApplication::dispatch(MainJob job) { return m_impl->queue->dispatch(std::move(job)); }

std::shared_ptr<MainThread> DesktopApplication::main_thread() const { return m_impl->queue; }

void DesktopApplication::close()
{
    expect_main_thread("the application closed");
    if (m_impl->closed)
        return;
    m_impl->closed = true;
    g_cancellable_cancel(m_impl->cancel.get());
    m_impl->answer_waiting_callers();
}

void DesktopApplication::Impl::answer_waiting_callers()
{
    // Callers still waiting hear that the launcher closed before answering.
    for (auto& [id, held] : command_lines->held) {
        g_application_command_line_printerr(held.line.get(), "%s", "the launcher closed before answering\n");
        g_application_command_line_set_exit_status(held.line.get(), 1);
    }
    // Letting a command line go sends the caller its answer.
    command_lines->held.clear();
    if (!g_application_get_is_registered(G_APPLICATION(application.get())))
        return;
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application.get())))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void DesktopApplication::drain()
{
    expect_main_thread("the application drained");
    // Bounded, in case a source of the toolkit's is always ready; what matters is what was
    // dispatched, and that runs whole in each round.
    for (int round = 0; round < 1000; ++round) {
        m_impl->queue->run_queued();
        if (!g_main_context_iteration(nullptr, FALSE) && m_impl->queue->empty())
            break;
    }
    m_impl->queue->close();
}

void DesktopApplication::show_notification(DesktopNotification const& n)
{
    expect_main_thread("a notification shown");
    if (m_impl->closed)
        return;
    GObjectPtr<GNotification> notification(g_notification_new(n.title.c_str()));
    g_notification_set_body(notification.get(), n.body.c_str());
    if (!n.default_action.empty())
        g_notification_set_default_action_and_target(notification.get(), ("app." + n.default_action).c_str(), "s",
                                                     n.default_target.c_str());
    for (auto const& button : n.buttons)
        g_notification_add_button_with_target(notification.get(), button.label.c_str(), ("app." + button.action).c_str(), "s",
                                              button.target.c_str());
    g_application_send_notification(G_APPLICATION(m_impl->application.get()), n.id.c_str(), notification.get());
}

void* DesktopApplication::native_handle() const { return m_impl->application.get(); }

}  // namespace bkf::platform
