#pragma once

// The launcher's shared state and command dispatcher against a loopback web service, with its
// configuration folder and Discord folder in a temporary directory.

#include "app/commands/CommandDispatcher.h"
#include "app/lib/Startup.h"
#include "tests/support/Environment.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace bkf::test {

struct AppHarness {
    LoopbackServer server;
    TempDir dir;
    // The retry waits asked for; they pass at once.
    std::vector<std::chrono::milliseconds> waits;
    std::mutex waits_mutex;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandDispatcher> commands;

    explicit AppHarness(std::size_t server_threads = 8)
        : server(server_threads)
    {
        start();
    }

    void start(std::function<void(StartupOptions&)> adjust = {})
    {
        commands.reset();
        state.reset();
        set_environment("BKF_API_BASE_URL", server.origin());
        set_environment("XDG_RUNTIME_DIR", utf8(dir.path() / "run"));
        unset_environment("TMPDIR");
        StartupOptions options;
        options.config_dir = dir.path() / "config";
        options.cache_dir = dir.path() / "cache";
        options.state_dir = dir.path() / "state";
        options.machine_id = [] { return std::optional<std::string>(); };
        options.api.wait = [this](std::chrono::milliseconds d, Job job) {
            {
                std::lock_guard lock(waits_mutex);
                waits.push_back(d);
            }
            job();
        };
        if (adjust)
            adjust(options);
        auto created = setup_app_state(std::move(options));
        ASSERT_TRUE(created.has_value()) << created.error().text();
        state = std::move(*created);
        commands = std::make_unique<CommandDispatcher>(*state);
    }

    CommandReply invoke(std::string_view name, std::string_view args = "{}") { return commands->dispatch_and_wait(name, args); }

    // The result JSON of a command that must succeed.
    std::string ok(std::string_view name, std::string_view args = "{}")
    {
        CommandReply reply = invoke(name, args);
        EXPECT_EQ(reply.status, CommandReply::Status::Ok) << name << " " << args << " -> " << reply.value();
        return std::string(reply.value());
    }
};

}  // namespace bkf::test
