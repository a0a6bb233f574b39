#include "app/lib/Run.h"

#include "BuildConfig.h"
#include "app/commands/CommandBridge.h"
#include "app/lib/BridgeProtocol.h"
#include "app/lib/ContentPolicy.h"
#include "app/lib/DebugFlag.h"
#include "app/lib/EmbeddedAssets.h"
#include "app/lib/ExitStep.h"
#include "app/lib/Headless.h"
#include "app/lib/Startup.h"
#include "core/ServerLink.h"
#include "platform/Folders.h"
#include "platform/SingleInstance.h"
#include "platform/StackThread.h"
#include "platform/WindowShell.h"

#include <algorithm>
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

// A server link for the page: kept for its start state until it has asked for it, then sent at
// once. On the main thread.
void deliver_link(AppState& state, OpenedLink link)
{
    {
        std::lock_guard lock(state.link_mutex);
        if (!state.page_started) {
            state.pending_link = std::move(link);
            return;
        }
    }
    platform::send_to_page("bkf:link", json::encode_json(link));
}

// A later start's --invoke or --invoke-lines, answered by this process, which owns the state.
// Answers come back on any thread; the caller is written to on the main thread.
bool answer_remote(AppState& state, CommandBridge& bridge, platform::RemoteInvocation call)
{
    // A link or --server: the window shows that server (or why the link names none).
    if (auto server = server_from_arguments(call.arguments)) {
        deliver_link(state, opened_link(*server));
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
        bridge.invoke(shared->arguments[1], shared->arguments.size() == 3 ? shared->arguments[2] : "{}",
                      [shared](CommandReply reply) {
                          platform::run_on_main_thread([shared, reply = std::move(reply)] {
                              shared->print(reply.json + "\n");
                              shared->finish(invoke_exit_status(reply.status));
                          });
                      });
        return true;
    }
    // One line at a time, each answered before the next is read, as the local --invoke-lines does.
    struct Lines : std::enable_shared_from_this<Lines> {
        CommandBridge& bridge;
        std::shared_ptr<platform::RemoteInvocation> call;
        Lines(CommandBridge& b, std::shared_ptr<platform::RemoteInvocation> c)
            : bridge(b)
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
                self->bridge.invoke(invocation->name, invocation->args_json, [self](CommandReply reply) {
                    platform::run_on_main_thread([self, reply = std::move(reply)] {
                        self->call->print(answer_line(reply) + "\n");
                        self->next();
                    });
                });
            });
        }
    };
    std::make_shared<Lines>(bridge, shared)->next();
    return true;
}

// Accelerated compositing as chosen by BKF_COMPOSITING ("always" or "never"), otherwise the
// window's own choice (off without a GPU).
platform::WindowConfig::Compositing compositing_policy(char const* chosen)
{
    std::string_view const value = chosen ? chosen : "";
    if (value == "always")
        return platform::WindowConfig::Compositing::On;
    if (value == "never")
        return platform::WindowConfig::Compositing::Off;
    return platform::WindowConfig::Compositing::Auto;
}

// The notification of a freed slot: the server by name with its population, a Join button, and
// the server in the window when the notification itself is clicked.
platform::DesktopNotification slot_notification(ServerWatch const& watch, ServerDetail const& detail)
{
    platform::DesktopNotification n;
    n.id = "slot-" + watch.serverId;
    n.title = "A slot is free on " + watch.serverName;
    n.body = std::to_string(detail.players) + " of " + std::to_string(detail.maxPlayers) + " players. Join before it fills up.";
    n.default_action = "show-server";
    n.default_target = watch.serverId;
    n.buttons.push_back({"Join", "join-server", watch.serverId});
    return n;
}

// The launcher's side of the slot alert in the window. Only servers whose slot this run has
// announced can be joined from a notification: the application's actions can be reached by
// any program of the session, and this keeps them to what the player was offered.
class SlotAlerts {
public:
    void freed(ServerWatch const& watch, ServerDetail const& detail)
    {
        auto notification = slot_notification(watch, detail);
        platform::run_on_main_thread([this, watch, notification = std::move(notification)] {
            m_offered.insert_or_assign(watch.serverId, watch.serverName);
            platform::show_notification(notification);
        });
    }

    static void changed(WatchEvent const& event)
    {
        platform::run_on_main_thread(
            [json = json::encode_json(event)] { platform::send_to_page("bkf:watches", json, platform::Raise::Stay); });
    }

    // On the main thread.
    void action(AppState& state, CommandBridge& bridge, std::string_view action, std::string const& id)
    {
        auto offered = m_offered.find(id);
        if (offered == m_offered.end())
            return;
        if (action == "show-server") {
            deliver_link(state, OpenedLink{id, std::nullopt});
            return;
        }
        if (action != "join-server")
            return;
        json::JsonWriter args;
        args.begin_object();
        args.key("id");
        args.string(id);
        args.key("name");
        args.string(offered->second);
        args.end_object();
        bridge.invoke("join_server", std::move(args).take(),
                      [joined = AlertJoin{id, offered->second, {}}](CommandReply const& reply) mutable {
                          if (reply.status != CommandReply::Status::Ok) {
                              auto envelope = json::decode_json<CommandError>(reply.json);
                              joined.error = envelope ? envelope->message : "Could not hand the join request to Steam.";
                          }
                          platform::run_on_main_thread([json = json::encode_json(joined)] {
                              platform::send_to_page("bkf:join", json, platform::Raise::Stay);
                          });
                      });
    }

private:
    std::map<std::string, std::string, std::less<>> m_offered;
};

// One message of the page's bridge: a command for the bridge, or a request to the window.
void answer_page(CommandBridge& bridge, BridgeProtocol const& protocol, std::string const& message, platform::PageOrigin origin,
                 platform::ReplyFunction reply, platform::WindowAction const& window)
{
    if (origin != platform::PageOrigin::Own) {
        reply(bridge_rejection("the launcher is not ready"));
        return;
    }
    auto request = protocol.read(message);
    if (!request) {
        reply(std::move(request.error()));
        return;
    }
    if (request->kind == BridgeRequest::Kind::Window) {
        window(request->action);
        reply(std::string(kBridgeDone));
        return;
    }
    bridge.invoke(request->name, request->args_json,
                  [reply = std::move(reply)](CommandReply answer) { reply(bridge_answer(std::move(answer))); });
}

}  // namespace

int run(RunOptions const& options)
{
    ExitStep exit_step;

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

    auto protocol = BridgeProtocol::create();
    if (!protocol) {
        std::fputs(("error while building the Brackenfield launcher: " + protocol.error() + "\n").c_str(), stderr);
        return 1;
    }

    platform::WindowConfig config;
    config.bridge_script = protocol->script();
    config.title = "Brackenfield launcher";
    config.content_security_policy = content_security_policy(config::kThumbnailHost);
    config.debug = debug_enabled();
    config.automation = options.automation;
    config.application_name = std::string(config::kPackageName);
    config.version = std::string(config::kVersion);
    config.application_id = std::string(config::kApplicationIdentifier);
    // A window driven by WebDriver belongs to its test alone.
    config.unique = (!options.automation || options.unique) && platform::session_bus_available();
    config.arguments = options.arguments;
    config.actions = {"join-server", "show-server"};
    config.compositing = compositing_policy(std::getenv("BKF_COMPOSITING"));
    // The page's type faces, as its style sheet names them (which keeps these as the fallback
    // where the window does not declare them).
    config.font_stacks = {
        {"--native-sans", {"Arial Narrow", "Roboto Condensed", "Agency FB", "Segoe UI"}, "system-ui, sans-serif"},
        {"--native-mono", {"SFMono-Regular", "Consolas", "Liberation Mono", "Menlo"}, "monospace"},
    };
    config.bench = std::getenv("BKF_BENCH") != nullptr;

    // The window opens where it was left, so the remembered view is read before it is made.
    std::shared_ptr<ViewStore> views;
    if (auto folder = platform::application_state_dir(config::kApplicationIdentifier))
        views = std::make_shared<ViewStore>(*folder);
    if (auto placement = views ? views->window() : std::nullopt)
        config.geometry = platform::WindowGeometry{
            static_cast<int>(placement->x),      static_cast<int>(placement->y), static_cast<int>(placement->width),
            static_cast<int>(placement->height), placement->positioned,          placement->maximized};

    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandBridge> bridge;
    SlotAlerts alerts;
    platform::WindowCallbacks callbacks;
    callbacks.serve = [&](std::string_view path) -> std::optional<platform::ServedFile> {
        auto const* entry = assets->find(path);
        if (!entry)
            return std::nullopt;
        return platform::ServedFile{entry->content_type, entry->bytes};
    };
    callbacks.setup = [&] {
        StartupOptions startup;
        startup.views = views;
        startup.slot_freed = [&alerts](ServerWatch const& watch, ServerDetail const& detail) { alerts.freed(watch, detail); };
        startup.watches_changed = &SlotAlerts::changed;
        auto created = setup_app_state(std::move(startup));
        if (!created) {
            std::fprintf(stderr, "%s\n", created.error().c_str());
            return false;
        }
        state = std::move(*created);
        bridge = std::make_unique<CommandBridge>(*state);
        if (auto server = server_from_arguments(options.arguments))
            state->pending_link = opened_link(*server);
        prefetch_first_page(*state);
        exit_step.start_background_work(*state);
        state->watcher->start();
        return true;
    };
    callbacks.message = [&](std::string const& message, platform::PageOrigin origin, platform::ReplyFunction reply,
                            platform::WindowAction const& window) {
        answer_page(*bridge, *protocol, message, origin, std::move(reply), window);
    };
    callbacks.closing = [&](platform::WindowGeometry const& g) {
        if (views)
            views->remember_window(WindowPlacement{g.x, g.y, static_cast<std::uint32_t>(std::max(g.width, 0)),
                                                   static_cast<std::uint32_t>(std::max(g.height, 0)), g.positioned, g.maximized});
    };
    callbacks.remote = [&](platform::RemoteInvocation call) { return answer_remote(*state, *bridge, std::move(call)); };
    callbacks.action = [&](std::string_view action, std::string const& target) {
        alerts.action(*state, *bridge, action, target);
    };
    callbacks.open = [&](std::vector<std::string> const& uris) {
        for (auto const& uri : uris)
            deliver_link(*state, opened_link(server_id_from_link(uri)));
    };

    auto const result = platform::run_window(config, callbacks);
    switch (result.outcome) {
    case platform::WindowOutcome::NoDisplay:
        std::fputs("error while building the Brackenfield launcher: no display to open the window on\n", stderr);
        return 1;
    case platform::WindowOutcome::SetupFailed: return 1;
    case platform::WindowOutcome::Forwarded: return result.status;
    case platform::WindowOutcome::Closed: break;
    }
    exit_step.run_at_exit();
    return 0;
}

}  // namespace bkf
