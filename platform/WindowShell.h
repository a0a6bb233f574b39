#pragma once

// The desktop window with its embedded web page: one frameless window, the page served from
// the application's own URI scheme under a content security policy, and the page's bridge to
// the native command handler.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bkf::platform {

struct WindowConfig {
    std::string title;
    int width = 1400;
    int height = 880;
    int min_width = 1000;
    int min_height = 620;
    std::uint8_t background[3] = {5, 13, 16};
    std::string content_security_policy;
    // Context menu and inspector; nothing else changes with it.
    bool debug = false;
    // Lets WebKit's WebDriver drive this window. Only ever on when asked for on the command line.
    bool automation = false;
    std::string application_name;
    std::string version;
};

struct ServedFile {
    std::string content_type;
    std::string bytes;
};

// Answers one invocation with the JSON text {"status":"ok"|"error"|"rejected","value":...}.
// May be called from any thread, exactly once.
using ReplyFunction = std::function<void(std::string reply_json)>;

struct WindowCallbacks {
    // The file of the page at `path` ("index.html"), or nothing for a 404.
    std::function<std::optional<ServedFile>(std::string_view path)> serve;
    // Runs once the window exists and before the page loads; false stops the application.
    std::function<bool()> setup;
    std::function<void(std::string name, std::string args_json, ReplyFunction reply)> invoke;
};

enum class WindowOutcome { Closed, NoDisplay, SetupFailed };

// Creates the window and runs the event loop until the window is closed (or the process is
// asked to terminate).
WindowOutcome run_window(WindowConfig const& config, WindowCallbacks const& callbacks);

}  // namespace bkf::platform
