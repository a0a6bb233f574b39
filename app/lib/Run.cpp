#include "app/lib/Run.h"

#include "BuildConfig.h"
#include "app/commands/CommandBridge.h"
#include "app/lib/ContentPolicy.h"
#include "app/lib/DebugFlag.h"
#include "app/lib/EmbeddedAssets.h"
#include "app/lib/ExitStep.h"
#include "app/lib/Startup.h"
#include "platform/StackThread.h"
#include "platform/WindowShell.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace bkf {

namespace {

std::string reply_json(CommandReply const& reply)
{
    char const* status = reply.status == CommandReply::Status::Ok ? "ok"
        : reply.status == CommandReply::Status::Error             ? "error"
                                                                  : "rejected";
    return std::string(R"({"status":")") + status + R"(","value":)" + reply.json + "}";
}

}  // namespace

int run(RunOptions const& options)
{
    ExitStep exit_step;

    // The application context (configuration and the page's files) is built on a thread of
    // its own with a generous stack, away from the event loop.
    std::optional<AssetTable> assets;
    if (!platform::run_on_thread_with_stack(8u << 20, [&] { assets = AssetTable::create(); })) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        return 1;
    }
    if (!assets) {
        std::fputs("error while building the Brackenfield launcher: the embedded page is damaged\n", stderr);
        return 1;
    }

    platform::WindowConfig config;
    config.title = "Brackenfield launcher";
    config.content_security_policy = content_security_policy(config::kThumbnailHost);
    config.debug = debug_enabled();
    config.automation = options.automation;
    config.application_name = std::string(config::kPackageName);
    config.version = std::string(config::kVersion);

    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandBridge> bridge;
    platform::WindowCallbacks callbacks;
    callbacks.serve = [&](std::string_view path) -> std::optional<platform::ServedFile> {
        auto const* entry = assets->find(path);
        if (!entry)
            return std::nullopt;
        return platform::ServedFile{entry->content_type, entry->bytes};
    };
    callbacks.setup = [&] {
        auto created = setup_app_state();
        if (!created) {
            std::fprintf(stderr, "%s\n", created.error().c_str());
            return false;
        }
        state = std::move(*created);
        bridge = std::make_unique<CommandBridge>(*state);
        exit_step.start_background_work(*state);
        return true;
    };
    callbacks.invoke = [&](std::string name, std::string args, platform::ReplyFunction reply) {
        bridge->invoke(name, args, [reply = std::move(reply)](CommandReply answer) { reply(reply_json(answer)); });
    };

    switch (platform::run_window(config, callbacks)) {
    case platform::WindowOutcome::NoDisplay:
        std::fputs("error while building the Brackenfield launcher: no display to open the window on\n", stderr);
        return 1;
    case platform::WindowOutcome::SetupFailed:
        return 1;
    case platform::WindowOutcome::Closed:
        break;
    }
    exit_step.run_at_exit();
    return 0;
}

}  // namespace bkf
