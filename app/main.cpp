/*
 * Turns the command line into one of two runs: a headless one that hands commands to a dispatcher,
 * or the windowed one started through bkf::run. main prepares the process first and then lets the
 * first argument choose. A headless run is offered to an already running launcher, and builds its
 * own state only when that gives no status back. Arguments that are not accepted end in the usage
 * text and exit status 64.
 */
#include "BuildConfig.h"
#include "app/commands/CommandDispatcher.h"
#include "app/lib/Headless.h"
#include "app/lib/Run.h"
#include "app/lib/Startup.h"
#include "core/ServerLink.h"
#include "platform/CommandLine.h"
#include "platform/OpenFileLimit.h"
#include "platform/SingleInstance.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: brackenfield-launcher [--automation] [--unique] [--server ID | brackenfield://server/ID]\n"
               "       brackenfield-launcher --invoke NAME [ARGS_JSON] | --invoke-lines\n",
               stderr);
    return 64;
}

// Expects at least one argument, the mode, which main has checked before calling. Only the
// argument count of --invoke is tested here.
int run_headless(std::vector<std::string> const& arguments)
{
    std::string_view const mode = arguments[0];
    if (mode == "--invoke" && (arguments.size() < 2 || arguments.size() > 3))
        return usage();
    // While a launcher window runs, it answers: one process owns the state.
    if (auto status = bkf::platform::forward_to_running_instance(std::string(bkf::config::kApplicationIdentifier), arguments))
        return *status;
    auto state = bkf::setup_app_state();
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().text().c_str());
        return 3;
    }
    // Declared after the state it works on, so it is destroyed before it.
    bkf::CommandDispatcher commands(**state);
    if (mode == "--invoke-lines") {
        // Standard input is then read in blocks of what has arrived, not a character at a time.
        std::ios::sync_with_stdio(false);
        return bkf::run_invoke_lines(commands, std::cin, std::cout);
    }
    return bkf::run_invoke(commands, arguments[1], arguments.size() == 3 ? arguments[2] : "{}", std::cout);
}

}  // namespace

int main(int argc, char** argv)
{
    bkf::platform::raise_open_file_limit();
    // The one-line protocol of --invoke and --invoke-lines ends lines with "\n" on every system.
    bkf::platform::use_binary_standard_streams();
    std::vector<std::string> const arguments = bkf::platform::command_line_arguments(argc, argv);
    if (!arguments.empty() && (arguments[0] == "--invoke" || arguments[0] == "--invoke-lines"))
        return run_headless(arguments);
    if (!arguments.empty() && arguments[0] == "--help")
        return usage(), 0;
    bkf::RunOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view const argument = arguments[i];
        if (argument == "--automation") {
            options.automation = true;
        } else if (argument == "--unique") {
            options.unique = true;
        } else if (argument == "--server" && i + 1 < arguments.size()) {
            // Keeps the option and steps on to its value, which the push at the end of the loop
            // body adds untested: "--server 7" yields both "--server" and "7". With no value after
            // it, the option falls through to the link test.
            options.arguments.push_back(arguments[i++]);
        } else if (!bkf::is_launcher_link(argument)) {
            return usage();
        }
        options.arguments.push_back(arguments[i]);
    }
    return bkf::run(options);
}
