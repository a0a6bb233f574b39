#pragma once

#include <string>
#include <vector>

namespace bkf {

struct RunOptions {
    bool automation = false;
    // Registers a window driven by WebDriver on the session bus all the same, so a test can
    // hand it a later start's command line.
    bool unique = false;
    // The command line, without the program name (handed to a launcher that already runs).
    std::vector<std::string> arguments;
};

// The windowed launcher: builds the application, runs the event loop until the window is
// closed, then the exit step. Returns the process exit code.
int run(RunOptions const& options);

}  // namespace bkf
