#pragma once

// The desktop window with its embedded web page: one frameless window, the page served from
// the application's own URI scheme under a content security policy, and the page's bridge to
// the native command handler.

#include "core/text/LineSplitter.h"
#include "platform/FontFamilies.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf::platform {

// Where the window was left: size and, where the desktop lets applications place windows,
// position (in the desktop's coordinates).
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool positioned = false;
    bool maximized = false;
};

struct WindowConfig {
    std::string title;
    int width = 1400;
    int height = 880;
    int min_width = 1000;
    int min_height = 620;
    // Where the window was left last time; it opens there when that still fits a monitor.
    std::optional<WindowGeometry> geometry;
    std::uint8_t background[3] = {5, 13, 16};
    std::string content_security_policy;
    // The page's bridge to the native side: run in the top frame before any page script.
    std::string bridge_script;
    // Context menu and inspector; nothing else changes with it.
    bool debug = false;
    // Lets WebKit's WebDriver drive this window. Only ever on when asked for on the command line.
    bool automation = false;
    std::string application_name;
    std::string version;
    // The application's identifier on the session bus: a later start of the launcher hands its
    // command line to the running one and ends. Without a session bus every start runs alone.
    std::string application_id;
    bool unique = true;
    // The command line, without the program name.
    std::vector<std::string> arguments;
    // The application's actions, each taking one string ("join-server"): what the buttons of
    // its notifications run, even while the window is in the background.
    std::vector<std::string> actions;
    // Accelerated compositing. Auto: off where the machine has no GPU to render with (drawing
    // through a software GL costs start-up, memory and frames), the engine's choice elsewhere.
    enum class Compositing { Auto, On, Off } compositing = Compositing::Auto;
    // The page's font stacks, declared on its root element before its first layout with only
    // the families this machine has.
    std::vector<FontStack> font_stacks;
    // Offers the page the `bkfbench` message handler, whose messages are printed on standard
    // error with the monotonic time in milliseconds ("bkf-mark 1234.5 rows"), for benchmarks.
    bool bench = false;
};

struct NotificationButton {
    std::string label;
    // One of the application's actions and the string it is given.
    std::string action;
    std::string target;
};

// A desktop notification of the application, shown by the desktop's notification service (or
// its portal inside a sandbox). Clicking it runs the default action.
struct DesktopNotification {
    // A later notification with the same id replaces this one.
    std::string id;
    std::string title;
    std::string body;
    std::string default_action;
    std::string default_target;
    std::vector<NotificationButton> buttons;
};

struct ServedFile {
    std::string content_type;
    std::string bytes;
};

// Answers one message of the page with JSON text. May be called from any thread, exactly once.
using ReplyFunction = std::function<void(std::string reply_json)>;

// Does what the page asks of its window: "minimize", "toggleMaximize", "close",
// "startDragging". On the main thread.
using WindowAction = std::function<void(std::string_view action)>;

enum class PageOrigin { Own, Other };

// The command line of a later start of the launcher, to be answered by the running one.
struct RemoteInvocation {
    // The arguments, without the program name.
    std::vector<std::string> arguments;
    // The next line of the caller's standard input, or nothing at its end (on the main thread).
    // A line longer than the bound is reported as too long, never held whole.
    std::function<void(std::function<void(std::optional<text::InputLine>)>)> read_line;
    // Text on the caller's standard output and error.
    std::function<void(std::string_view)> print;
    std::function<void(std::string_view)> print_error;
    // Ends the caller's process with this status. Call on the main thread, once.
    std::function<void(int)> finish;
};

struct WindowCallbacks {
    // The file of the page at `path` ("index.html"), or nothing for a 404.
    std::function<std::optional<ServedFile>(std::string_view path)> serve;
    // Runs once the window exists and before the page loads; false stops the application.
    std::function<bool()> setup;
    // A message of the page's bridge, as JSON text, on the main thread, and whether the view
    // shows the application's own page.
    std::function<void(std::string message_json, PageOrigin origin, ReplyFunction reply, WindowAction const& window)> message;
    // Where the window is as it closes (its size before it was maximised), on the main thread.
    std::function<void(WindowGeometry const&)> closing;
    // Links the desktop asks the application to open (its `open` request), on the main thread,
    // once the window exists.
    std::function<void(std::vector<std::string> const& uris)> open;
    // Takes on a later start's command line; false leaves it to the window (which is shown).
    std::function<bool(RemoteInvocation)> remote;
    // One of the configured actions was run (a notification's button), on the main thread.
    std::function<void(std::string_view action, std::string const& target)> action;
};

// Closed: the window was shown and closed. Forwarded: another launcher runs and took this
// start's command line.
enum class WindowOutcome { Closed, Forwarded, NoDisplay, SetupFailed };

// Runs `work` on the window's main thread (its event loop), from any thread.
void run_on_main_thread(std::function<void()> work);

enum class Raise { Front, Stay };

// Fires the DOM event `name` on the page's window with `detail_json` as its detail, and brings
// the window to the front unless asked not to. On the main thread; nothing happens without a
// window.
void send_to_page(std::string_view name, std::string_view detail_json, Raise raise = Raise::Front);

// Shows a notification of the application. On the main thread; nothing happens without a
// window.
void show_notification(DesktopNotification const& notification);

// Creates the window and runs the event loop until the window is closed (or the process is
// asked to terminate).
struct WindowResult {
    WindowOutcome outcome = WindowOutcome::Closed;
    // Forwarded: the status the running launcher gave this start.
    int status = 0;
};

WindowResult run_window(WindowConfig const& config, WindowCallbacks const& callbacks);

}  // namespace bkf::platform
