/*
 * Runs the system's link opener in a separate probe process whose whole environment points at a
 * temporary desktop, and checks both what the opener reports and what the handler receives.
 * FakeDesktop writes the handler script and its registrations when constructed, and open() then
 * spawns the probe and collects its output and exit status. The handler runs apart from the probe,
 * so its arguments come back through a file that handled() waits for. That file is not cleared
 * between calls, so each test reads it for one opened link on a fresh desktop.
 */
#include "platform/UriOpener.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace bkf;

namespace {

struct ProbeResult {
    // Stays -1 when the probe did not exit normally, such as when a signal ended it.
    int status = -1;
    std::string output;
};

// A desktop of the test's own: a handler for steam: and https: links that records its
// arguments, registered through the XDG folders GIO reads. No browser or Steam is started.
struct FakeDesktop {
    test::TempDir dir;

    FakeDesktop()
    {
        // The script writes the argument count, the first argument and two variables, one per
        // line, with "unset" for a missing variable. It writes to args.tmp and then renames it, so
        // a reader polling for args never sees a half-written file.
        test::write_file(dir / "bin/handler",
                         "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"${BKF_TEST_OWN-unset}\" \"${BKF_TEST_USER-unset}\" > \""
                             + (dir / "args.tmp").string() + "\"\nmv \"" + (dir / "args.tmp").string() + "\" \""
                             + (dir / "args").string() + "\"\n");
        std::filesystem::permissions(dir / "bin/handler", std::filesystem::perms::owner_all);
        add_handler("test-handler", (dir / "bin/handler").string(), "steam");
        // Registered like the other handler, but its program is never created, so the lookup
        // succeeds and the start fails.
        add_handler("missing-handler", (dir / "bin/not-there").string(), "broken");
    }

    void add_handler(std::string const& name, std::string const& program, std::string const& scheme)
    {
        test::write_file(dir / ("data/applications/" + name + ".desktop"),
                         "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program
                             + " %u\nNoDisplay=true\nMimeType=x-scheme-handler/" + scheme + ";\n");
        // The list is read back and written whole, so a second handler is added below the first
        // instead of replacing it.
        std::string list = std::filesystem::exists(dir / "config/mimeapps.list") ? test::read_file(dir / "config/mimeapps.list")
                                                                                 : "[Default Applications]\n";
        test::write_file(dir / "config/mimeapps.list", list + "x-scheme-handler/" + scheme + "=" + name + ".desktop\n");
    }

    // `extra` is more of the environment the opener runs in.
    ProbeResult open(std::string const& uri, std::vector<std::string> extra = {})
    {
        // This is the complete environment, not an addition to the test's own, so handlers and
        // folders of the real desktop stay out of the result.
        std::vector<std::string> env = {
            "HOME=" + dir.path().string(),
            "XDG_DATA_HOME=" + (dir / "data").string(),
            "XDG_DATA_DIRS=" + (dir / "no-system-data").string(),
            "XDG_CONFIG_HOME=" + (dir / "config").string(),
            "XDG_CONFIG_DIRS=" + (dir / "no-system-config").string(),
            "PATH=/usr/bin:/bin",
        };
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string const probe = BKF_OPEN_URI_PROBE;
        char const* argv[] = {probe.c_str(), uri.c_str(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, probe.c_str(), &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must close its write end before reading, or read would never report the end
        // of the output.
        close(out[1]);
        ProbeResult result;
        char buffer[512];
        // The output is drained before waitpid, so a probe that fills the pipe cannot block while
        // the parent waits for its exit.
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            result.output.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // What the handler was given; it runs on its own after the opener returns.
    std::string handled()
    {
        // Looks every 20 ms for up to 30 seconds. On timeout it returns a sentence rather than
        // failing, so the caller's comparison shows it.
        for (auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (std::filesystem::exists(dir / "args"))
                return test::read_file(dir / "args");
        return "the handler never ran";
    }
};

}  // namespace

TEST(UriOpener, HandsTheLinkToTheDesktopsHandlerAsOneArgument)
{
    FakeDesktop desktop;
    // A shell would split this at the space and the semicolon and run the touch command. An
    // argument count of 1, the unchanged text and the absence of pwned show that none of that
    // happened.
    std::string const hostile = "steam://run/1874880//a b;$(touch " + (desktop.dir / "pwned").string() + ")'\"/";
    ProbeResult const opened = desktop.open(hostile);
    EXPECT_EQ(opened.status, 0) << opened.output;
    EXPECT_EQ(opened.output, "accepted");
    EXPECT_EQ(desktop.handled(), "1\n" + hostile + "\nunset\nunset\n");
    EXPECT_FALSE(std::filesystem::exists(desktop.dir / "pwned"));
}

TEST(UriOpener, ReportsASchemeWithoutHandlerAndAHandlerThatCannotStart)
{
    FakeDesktop desktop;
    ProbeResult const unknown = desktop.open("bkf-nothing-handles-this://x");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.output, "no application is set to open bkf-nothing-handles-this: links");

    ProbeResult const broken = desktop.open("broken://x");
    EXPECT_EQ(broken.status, 1);
    // The wording of this error is left open; it only has to be there and differ from success.
    EXPECT_FALSE(broken.output.empty());
    EXPECT_NE(broken.output, "accepted");
}

// What the launcher set for its own window (GDK_GL, WebKit's renderer) is not passed on to the
// program that opens a link; what the user set is.
TEST(UriOpener, KeepsTheLaunchersOwnVariablesFromTheHandler)
{
    FakeDesktop desktop;
    // The probe is told to set both variables to "own", but BKF_TEST_USER already came with its
    // environment. The handler must therefore get "mine" for that one and nothing for
    // BKF_TEST_OWN.
    ProbeResult const opened =
        desktop.open("steam://open/main", {"BKF_TEST_USER=mine", "BKF_PROBE_OWN_VARIABLES=BKF_TEST_OWN,BKF_TEST_USER"});
    EXPECT_EQ(opened.status, 0) << opened.output;
    EXPECT_EQ(desktop.handled(), "1\nsteam://open/main\nunset\nmine\n");
}
