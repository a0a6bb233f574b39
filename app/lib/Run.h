#pragma once

#include <string>
#include <vector>

namespace bkf {

struct RunOptions {
    bool automation = false;
    // The command line, without the program name (handed to a launcher that already runs).
    std::vector<std::string> arguments;
};

// The windowed launcher: builds the application, runs the event loop until the window is
// closed, then the exit step. Returns the process exit code.
int run(RunOptions const& options);

}  // namespace bkf
