#include "app/lib/Run.h"

#include "BuildConfig.h"
#include "app/commands/CommandDispatcher.h"
#include "app/commands/PageEvents.h"
#include "app/lib/ContentPolicy.h"
#include "app/lib/DebugFlag.h"
#include "app/lib/EmbeddedAssets.h"
#include "app/lib/ExitStep.h"
#include "app/lib/Headless.h"
#include "app/lib/PageMessageFormat.h"
#include "app/lib/SlotNotificationText.h"
#include "app/lib/Startup.h"
#include "core/ServerLink.h"
#include "core/i18n/Language.h"
#include "platform/AppWindow.h"
#include "platform/DesktopApplication.h"
#include "platform/DesktopLanguages.h"
#include "platform/FileMonitor.h"
#include "platform/Folders.h"
#include "platform/FontStyleQuery.h"
#include "platform/OwnEnvironment.h"
#include "platform/PageChannel.h"
#include "platform/SingleInstance.h"
#include "platform/StackThread.h"
#include "platform/WindowPolicy.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

namespace bkf {

namespace {

OpenedLink opened_link(std::expected<std::string, std::string> const& server)
{
    OpenedLink link;
    if (server)
        link.serverId = *server;
    else
        link.message = server.error();
    return link;
}

// Accelerated compositing as chosen by BKF_COMPOSITING ("always" or "never"), otherwise the
// window's own choice (off without a GPU).
platform::Compositing compositing_choice(char const* chosen)
{
    std::string_view const value = chosen ? chosen : "";
    if (value == "always")
        return platform::Compositing::On;
    if (value == "never")
        return platform::Compositing::Off;
    return platform::Compositing::Auto;
}

// The notification of a freed slot: the server by name with its population, a Join button, and
// the server in the window when the notification itself is clicked.
platform::DesktopNotification slot_notification(ServerWatch const& watch, ServerDetail const& detail)
{
    platform::DesktopNotification n;
    n.id = "slot-" + watch.serverId;
    auto const text = slot_notification_text(watch.serverName, detail.players, detail.maxPlayers);
    n.title = text.title;
    n.body = text.body;
    n.default_action = "show-server";
    n.default_target = watch.serverId;
    n.buttons.push_back({text.join, "join-server", watch.serverId});
    return n;
}

// What the window's run is made of, built when the application first activates and taken
// apart in one written order (see shut_down). Everything here is used on the main thread;
// work of other threads reaches it only through the application's dispatch, which runs it
// there while the loop runs or while the session is shut down, never afterwards.
class WindowSession {
public:
    struct Inputs {
        RunOptions const& options;
        PageMessageFormat const& messages;
        AssetTable const& assets;
        platform::WindowConfig const& window;
        platform::PageConfig const& page;
        std::shared_ptr<ViewStore> views;
        std::shared_ptr<Runtime> runtime;
        ExitStep& exit_step;
    };

    WindowSession(platform::DesktopApplication& application, Inputs inputs)
        : m_app(application)
        , m_in(std::move(inputs))
    {
        m_callbacks.activate = [this] { return activate(); };
        m_callbacks.open = [this](std::vector<std::string> const& uris) {
            for (auto const& uri : uris)
                deliver_link(opened_link(server_id_from_link(uri)));
        };
        m_callbacks.remote = [this](platform::RemoteInvocation call) { return answer_remote(std::move(call)); };
        m_callbacks.present = [this] {
            if (m_window)
                m_window->present();
        };
        m_callbacks.action = [this](std::string_view action, std::string const& target) { run_action(action, target); };
        m_callbacks.terminate = [this] {
            if (m_window)
                m_window->close();
        };
        m_page_callbacks.serve = [this](std::string_view path) -> std::optional<platform::ServedFile> {
            // The page's texts: the language chosen in Settings, else the desktop's.
            std::string language_file;
            if (path == "i18n-current.js") {
                auto chosen = m_in.views ? m_in.views->language() : std::nullopt;
                language_file = "i18n-" + chosen.value_or(m_desktop_language) + ".js";
                path = language_file;
            }
            auto const* entry = m_in.assets.find(path);
            if (!entry)
                return std::nullopt;
            return platform::ServedFile{entry->content_type, entry->bytes};
        };
        m_page_callbacks.message = [this](std::string const& message, platform::PageOrigin origin,
                                          platform::ReplyFunction reply) { answer_page(message, origin, std::move(reply)); };
    }

    ~WindowSession() { shut_down(); }

    platform::ApplicationCallbacks const& callbacks() const { return m_callbacks; }

    // The order of the end, once the loop has stopped:
    // 1. stop taking work: the page's messages and later starts' command lines are refused;
    // 2. end what is in flight: requests fail, echoes are lost, lookups end, both pools run
    //    their work out, and their answers are dispatched to the main thread;
    // 3. run on the main thread what was dispatched, so every answer is made and let go there;
    // 4. only then destroy the window and the page, the dispatcher, the alerts and the state.
    void shut_down()
    {
        if (m_shut_down)
            return;
        m_shut_down = true;
        m_state_file.reset();
        if (m_page)
            m_page->close();
        m_app.close();
        m_in.exit_step.stop_background_work();
        if (m_state)
            m_state->stop();
        m_app.drain();
        m_window.reset();
        m_page.reset();
        m_commands.reset();
        m_offered.clear();
        m_state.reset();
    }

private:
    bool activate()
    {
        m_page = std::make_unique<platform::PageChannel>(m_app.main_thread(), m_in.page, m_page_callbacks);
        auto remember = [this](platform::WindowGeometry const& g) {
            if (m_in.views)
                m_in.views->remember_window(WindowPlacement{g.x, g.y, static_cast<std::uint32_t>(std::max(g.width, 0)),
                                                            static_cast<std::uint32_t>(std::max(g.height, 0)), g.positioned,
                                                            g.maximized, g.zoom});
        };
        auto caret_steady = [this] {
            if (m_page)
                m_page->send(page_events::kCaretSteady.name, detail_of(page_events::kCaretSteady, {}));
        };
        m_window =
            std::make_unique<platform::AppWindow>(m_app, m_in.window, *m_page, std::move(remember), std::move(caret_steady));
        m_page->load();

        StartupOptions startup;
        startup.views = m_in.views;
        startup.runtime = m_in.runtime;
        startup.desktop_language = m_desktop_language;
        startup.slot_freed = [this](ServerWatch const& watch, ServerDetail const& detail) { slot_freed(watch, detail); };
        startup.watches_changed = [this](WatchEvent const& event) {
            m_app.dispatch(
                [this, json = detail_of(page_events::kWatches, event)] { m_page->send(page_events::kWatches.name, json); });
        };
        auto created = setup_app_state(std::move(startup));
        if (!m_in.page.bench.empty())
            platform::PageChannel::print_bench_mark("native-setup");
        if (!created) {
            std::fprintf(stderr, "%s\n", created.error().text().c_str());
            m_window.reset();
            return false;
        }
        m_state = std::move(*created);
        m_commands = std::make_unique<CommandDispatcher>(*m_state);
        if (auto server = server_from_arguments(m_in.options.arguments))
            m_state->pending_link = opened_link(*server);
        prefetch_first_page(*m_state);
        m_in.exit_step.start_background_work(*m_state);
        m_state->watcher->start();
        m_state_file = platform::FileMonitor::create(m_state->store->path(), [this] { reload_state(); });
        // What was kept but not saved has reached the disk: the page stops saying it is pending.
        m_state->save_retry->on_saved(
            [this] { m_app.dispatch([this] { m_page->send(page_events::kSaved.name, detail_of(page_events::kSaved, {})); }); });
        return true;
    }

    // Another launcher changed the state file (a second session on the same home, a headless
    // call without a session bus): the store reads it again, with this process's own changes
    // still on top, and the page is told what it now holds. The store tells its own writes
    // apart; reading happens on the blocking pool, one reload at a time.
    void reload_state()
    {
        if (m_reloading) {
            m_reload_again = true;
            return;
        }
        m_reloading = true;
        m_state->blocking.post([this] {
            auto view = m_state->store->reload_if_changed();
            m_app.dispatch([this, view = std::move(view)] {
                m_reloading = false;
                if (view)
                    m_page->send(page_events::kState.name, detail_of(page_events::kState, *view));
                if (std::exchange(m_reload_again, false) && m_state_file)
                    reload_state();
            });
        });
    }

    // A server link for the page: kept for its start state until it has asked for it, then
    // sent at once, the window brought to the front.
    void deliver_link(OpenedLink link)
    {
        {
            std::lock_guard lock(m_state->link_mutex);
            if (!m_state->page_started) {
                m_state->pending_link = std::move(link);
                return;
            }
        }
        m_page->send(page_events::kLink.name, detail_of(page_events::kLink, link));
        m_window->present();
    }

    // One message of the page: a command for the dispatcher, or a request to the window. The
    // message is parsed once; the dispatcher decodes the arguments from that parse.
    void answer_page(std::string const& message, platform::PageOrigin origin, platform::ReplyFunction reply)
    {
        if (origin != platform::PageOrigin::Own || !m_commands) {
            reply(rejection_reply("the launcher is not ready").message);
            return;
        }
        auto read = m_in.messages.read(message);
        if (!read) {
            reply(rejection_reply(page_message_fault_text(read.error())).message);
            return;
        }
        if (read->kind == PageMessage::Kind::Window) {
            if (std::ranges::find(kWindowActions, read->action) == kWindowActions.end()) {
                reply(rejection_reply("unknown window action").message);
                return;
            }
            m_window->act(std::string(read->action));
            reply(std::string(kWindowDone));
            return;
        }
        m_commands->dispatch(read->name, read->arguments,
                             [reply = std::move(reply)](CommandReply answer) mutable { reply(std::move(answer.message)); });
    }

    // A later start's --invoke or --invoke-lines, answered by this process, which owns the
    // state. Answers come back on any thread; the caller is written to on the main thread.
    bool answer_remote(platform::RemoteInvocation call)
    {
        // A link or --server: the window shows that server (or why the link names none).
        if (auto server = server_from_arguments(call.arguments)) {
            deliver_link(opened_link(*server));
            if (!*server)
                call.print_error(server->error() + "\n");
            call.finish(*server ? 0 : 65);
            return false;
        }
        if (call.arguments.empty() || (call.arguments[0] != "--invoke" && call.arguments[0] != "--invoke-lines"))
            return false;
        auto shared = std::make_shared<platform::RemoteInvocation>(std::move(call));
        if (shared->arguments[0] == "--invoke") {
            if (shared->arguments.size() < 2 || shared->arguments.size() > 3) {
                shared->print_error("usage: brackenfield-launcher --invoke NAME [ARGS_JSON]\n");
                shared->finish(64);
                return true;
            }
            m_commands->dispatch_text(shared->arguments[1], shared->arguments.size() == 3 ? shared->arguments[2] : "{}",
                                      [main = m_app.main_thread(), shared](CommandReply reply) {
                                          main->dispatch([shared, reply = std::move(reply)] {
                                              shared->print(std::string(reply.value()) + "\n");
                                              shared->finish(invoke_exit_status(reply.status));
                                          });
                                      });
            return true;
        }
        // One line at a time, each answered before the next is read, as the local --invoke-lines does.
        struct Lines : std::enable_shared_from_this<Lines> {
            std::shared_ptr<platform::MainThread> main;
            CommandDispatcher& commands;
            std::shared_ptr<platform::RemoteInvocation> call;
            Lines(std::shared_ptr<platform::MainThread> m, CommandDispatcher& d, std::shared_ptr<platform::RemoteInvocation> c)
                : main(std::move(m))
                , commands(d)
                , call(std::move(c))
            {
            }
            void next()
            {
                call->read_line([self = shared_from_this()](std::optional<text::InputLine> line) {
                    if (!line) {
                        self->call->finish(0);
                        return;
                    }
                    auto invocation = read_invocation_line(*line);
                    if (!invocation) {
                        self->call->print(invocation.error() + "\n");
                        self->next();
                        return;
                    }
                    self->commands.dispatch_text(invocation->name, invocation->args_json, [self](CommandReply reply) {
                        self->main->dispatch([self, reply = std::move(reply)] {
                            self->call->print(answer_line(reply) + "\n");
                            self->next();
                        });
                    });
                });
            }
        };
        std::make_shared<Lines>(m_app.main_thread(), *m_commands, shared)->next();
        return true;
    }

    // The launcher's side of the slot alert: a freed slot becomes a notification. Only servers
    // whose slot this run has announced can be joined from a notification: the application's
    // actions can be reached by any program of the session, and this keeps them to what the
    // player was offered.
    void slot_freed(ServerWatch const& watch, ServerDetail const& detail)
    {
        m_app.dispatch([this, watch, notification = slot_notification(watch, detail)] {
            m_offered.insert_or_assign(watch.serverId, watch.serverName);
            m_app.show_notification(notification);
        });
    }

    void run_action(std::string_view action, std::string const& id)
    {
        auto offered = m_offered.find(id);
        if (offered == m_offered.end() || !m_commands)
            return;
        if (action == "show-server") {
            deliver_link(OpenedLink{id, std::nullopt});
            return;
        }
        if (action != "join-server")
            return;
        // The join command itself, as the page would run it; the page is told how it went.
        auto join = commands::join_server(m_state.get(), JoinServerArguments{id, offered->second});
        spawn_on(m_state->tasks, std::move(join),
                 [this, joined = AlertJoin{id, offered->second, {}}](std::optional<Answer<std::string>> answer,
                                                                     std::exception_ptr const&) mutable {
                     if (!answer || !*answer)
                         joined.error = answer ? answer->error().message : "Could not hand the join request to Steam.";
                     m_app.dispatch(
                         [this, json = detail_of(page_events::kJoin, joined)] { m_page->send(page_events::kJoin.name, json); });
                 });
    }

    platform::DesktopApplication& m_app;
    Inputs m_in;
    // The shipped language the desktop asks for, read once: for the page's texts before the
    // state exists, and for the state's `get_language`.
    std::string m_desktop_language = std::string(best_shipped_language(platform::desktop_language_names()));
    platform::ApplicationCallbacks m_callbacks;
    platform::PageCallbacks m_page_callbacks;
    // Destroyed in this order (the reverse of their places here), also when shut_down never ran.
    std::unique_ptr<AppState> m_state;
    std::map<std::string, std::string, std::less<>> m_offered;
    std::unique_ptr<CommandDispatcher> m_commands;
    std::unique_ptr<platform::PageChannel> m_page;
    std::unique_ptr<platform::AppWindow> m_window;
    std::unique_ptr<platform::FileMonitor> m_state_file;
    bool m_reloading = false;
    bool m_reload_again = false;
    bool m_shut_down = false;
};

}  // namespace

int run(RunOptions const& options)
{
    // The pools, first: everything made below that posts to them (the view store, the state)
    // is gone before they are. They start no thread until work comes.
    auto runtime = std::make_shared<Runtime>();
    ExitStep exit_step;

    // The window opens where it was left, and speaks the language chosen in Settings: the
    // remembered view is read first.
    platform::WindowConfig window;
    window.title = "Brackenfield launcher";
    std::shared_ptr<ViewStore> views;
    if (auto folder = platform::application_state_dir(config::kApplicationIdentifier))
        views = std::make_shared<ViewStore>(*folder);
    if (auto placement = views ? views->window() : std::nullopt) {
        // Saturated here, fitted to the monitors by the window: the file may say anything.
        auto const to_int = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
        window.geometry = platform::WindowGeometry{
            to_int(placement->x),  to_int(placement->y), to_int(placement->width), to_int(placement->height),
            placement->positioned, placement->maximized, placement->zoom};
    }

    // Every write to the environment and the locale comes first, before any thread starts:
    // setenv while another thread reads the environment, or setlocale while another uses the
    // locale, can crash or read garbage (fontconfig, which the font query below runs on a
    // worker thread, reads both). After this the environment is sealed.
    platform::PageConfig page;
    page.compositing = platform::decide_compositing(compositing_choice(std::getenv("BKF_COMPOSITING")));
    auto const chosen_language = views ? views->language() : std::nullopt;
    // The notification's texts speak the language chosen in Settings, else the desktop's.
    platform::use_message_language(chosen_language ? std::optional(gettext_language(*chosen_language)) : std::nullopt,
                                   std::string(config::kPackageName).c_str());
    platform::seal_environment();

    // The application context (configuration and the page's files) is built on a thread of
    // its own with a generous stack, away from the event loop.
    std::optional<AssetTable> assets;
    if (!platform::run_on_thread_with_stack(8u << 20, [&] { assets = AssetTable::create(); }).has_value()) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        return 1;
    }
    if (!assets) {
        std::fputs("error while building the Brackenfield launcher: the embedded page is damaged\n", stderr);
        return 1;
    }

    auto messages = PageMessageFormat::create();
    if (!messages) {
        std::fputs(("error while building the Brackenfield launcher: " + messages.error().text() + "\n").c_str(), stderr);
        return 1;
    }

    // The page's type faces, as its style sheet names them (which keeps these as the fallback
    // where the window does not declare them); the installed ones are looked for while the
    // toolkit starts.
    platform::FontStyleQuery fonts({
        {"--native-sans", {"Arial Narrow", "Roboto Condensed", "Agency FB", "Segoe UI"}, "system-ui, sans-serif"},
        {"--native-mono", {"SFMono-Regular", "Consolas", "Liberation Mono", "Menlo"}, "monospace"},
    });

    page.bridge_script = messages->script();
    page.content_security_policy = content_security_policy(config::kThumbnailHost);
    page.debug = debug_enabled();
    page.automation = options.automation;
    page.application_name = std::string(config::kPackageName);
    page.version = std::string(config::kVersion);
    // "1" is the start benchmark, as it was named before there were others.
    if (char const* bench = std::getenv("BKF_BENCH"); bench && *bench)
        page.bench = std::string_view(bench) == "1" ? "start" : bench;

    platform::ApplicationConfig application;
    application.application_id = std::string(config::kApplicationIdentifier);
    // A window driven by WebDriver belongs to its test alone.
    application.unique = (!options.automation || options.unique) && platform::session_bus_available();
    application.program_name = std::string(config::kPackageName);
    application.arguments = options.arguments;
    application.actions = {"join-server", "show-server"};

    auto desktop = platform::DesktopApplication::create(std::move(application));
    if (!desktop) {
        std::fputs("error while building the Brackenfield launcher: no display to open the window on\n", stderr);
        return 1;
    }
    platform::complete_window_policy(page.compositing);
    page.style = fonts.style();

    platform::ApplicationResult result;
    {
        WindowSession session(*desktop, {options, *messages, *assets, window, page, views, runtime, exit_step});
        result = desktop->run(session.callbacks());
        session.shut_down();
    }
    desktop.reset();
    switch (result.outcome) {
    case platform::ApplicationOutcome::SetupFailed: return 1;
    case platform::ApplicationOutcome::Forwarded: return result.status;
    case platform::ApplicationOutcome::Ended: break;
    }
    exit_step.run_at_exit();
    return 0;
}

}  // namespace bkf
