#include "BuildConfig.h"
#include "app/commands/CommandDispatcher.h"
#include "app/lib/Headless.h"
#include "app/lib/Run.h"
#include "app/lib/Startup.h"
#include "core/ServerLink.h"
#include "platform/OpenFileLimit.h"
#include "platform/SingleInstance.h"

#include <cstdio>
#include <cstring>
#include <iostream>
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

int run_headless(int argc, char** argv)
{
    std::string_view const mode = argv[1];
    if (mode == "--invoke" && (argc < 3 || argc > 4))
        return usage();
    // While a launcher window runs, it answers: one process owns the state.
    if (auto status = bkf::platform::forward_to_running_instance(std::string(bkf::config::kApplicationIdentifier),
                                                                 std::vector<std::string>(argv + 1, argv + argc)))
        return *status;
    auto state = bkf::setup_app_state();
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().text().c_str());
        return 3;
    }
    bkf::CommandDispatcher commands(**state);
    if (mode == "--invoke-lines") {
        // Standard input is then read in blocks of what has arrived, not a character at a time.
        std::ios::sync_with_stdio(false);
        return bkf::run_invoke_lines(commands, std::cin, std::cout);
    }
    return bkf::run_invoke(commands, argv[2], argc == 4 ? argv[3] : "{}", std::cout);
}

}  // namespace

int main(int argc, char** argv)
{
    bkf::platform::raise_open_file_limit();
    if (argc >= 2 && (std::strcmp(argv[1], "--invoke") == 0 || std::strcmp(argv[1], "--invoke-lines") == 0))
        return run_headless(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0)
        return usage(), 0;
    bkf::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        if (argument == "--automation") {
            options.automation = true;
        } else if (argument == "--unique") {
            options.unique = true;
        } else if (argument == "--server" && i + 1 < argc) {
            options.arguments.emplace_back(argv[i++]);
        } else if (!bkf::is_launcher_link(argument)) {
            return usage();
        }
        options.arguments.emplace_back(argv[i]);
    }
    return bkf::run(options);
}
