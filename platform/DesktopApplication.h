#pragma once

// The desktop application: one per user session (a later start hands its command line to the
// running one), its actions, its notifications, and the event loop of its main thread.

#include "core/text/LineSplitter.h"
#include "platform/MainThread.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf::platform {

struct ApplicationConfig {
    // The application's identifier on the session bus. Without a session bus every start runs
    // alone.
    std::string application_id;
    bool unique = true;
    std::string program_name;
    // The command line, without the program name.
    std::vector<std::string> arguments;
    // The application's actions, each taking one string ("join-server"): what the buttons of
    // its notifications run, even while the window is in the background.
    std::vector<std::string> actions;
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

// The command line of a later start of the launcher, to be answered by the running one. Every
// function is called on the main thread; the caller's process ends once `finish` was called
// (or the application ends, with status 1).
struct RemoteInvocation {
    // The arguments, without the program name.
    std::vector<std::string> arguments;
    // The next line of the caller's standard input, or nothing at its end. A line longer than
    // the bound is reported as too long, never held whole.
    std::function<void(std::function<void(std::optional<text::InputLine>)>)> read_line;
    // Text on the caller's standard output and error.
    std::function<void(std::string_view)> print;
    std::function<void(std::string_view)> print_error;
    // Ends the caller's process with this status, once.
    std::function<void(int)> finish;
};

struct ApplicationCallbacks {
    // The first start in this process, once: makes the window. False stops the application.
    std::function<bool()> activate;
    // Links the desktop asks the application to open (its `open` request).
    std::function<void(std::vector<std::string> const& uris)> open;
    // Takes on a later start's command line; false leaves it to `present`.
    std::function<bool(RemoteInvocation)> remote;
    // A later plain start: the window comes to the front.
    std::function<void()> present;
    // One of the configured actions was run (a notification's button).
    std::function<void(std::string_view action, std::string const& target)> action;
    // The process was asked to end (SIGTERM, SIGINT): the window closes.
    std::function<void()> terminate;
};

// Ended: the event loop ran and ended (the window closed). Forwarded: another launcher runs
// and took this start's command line.
enum class ApplicationOutcome { Ended, Forwarded, SetupFailed };

struct ApplicationResult {
    ApplicationOutcome outcome = ApplicationOutcome::Ended;
    // Forwarded: the status the running launcher gave this start.
    int status = 0;
};

class DesktopApplication final : public MainThread {
public:
    // Starts the toolkit on the calling thread, which becomes the main thread; nothing when
    // there is no display.
    static std::unique_ptr<DesktopApplication> create(ApplicationConfig config);
    ~DesktopApplication() override;
    DesktopApplication(DesktopApplication const&) = delete;
    DesktopApplication& operator=(DesktopApplication const&) = delete;

    // Runs the event loop until the application ends. The callbacks are called on the main
    // thread and must outlive the call.
    ApplicationResult run(ApplicationCallbacks const& callbacks);

    // Work from other threads, queued for the main thread; refused once `drain` has run.
    bool dispatch(MainJob job) override;
    // The main thread's queue, for what may hand work over after the application is gone (a
    // kept reply): it refuses then instead of reaching a destroyed application.
    std::shared_ptr<MainThread> main_thread() const;
    // After `run`: takes no further callbacks from outside (command lines, links, actions),
    // ends the waits on callers' input, and answers the command lines still held with status 1.
    void close();
    // After `run`: runs what was dispatched and what the loop still has ready, until nothing is
    // left, then refuses later work (`dispatch` says false). On the main thread.
    void drain();

    void show_notification(DesktopNotification const& notification);

    // The toolkit's application object, for the window (GtkApplication*).
    void* native_handle() const;

    // What the toolkit's side keeps (named here for its callbacks).
    struct Impl;

private:
    explicit DesktopApplication(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace bkf::platform
