#pragma once

#include <string>

namespace bkf {

struct RunOptions {
    bool automation = false;
};

// The windowed launcher: builds the application, runs the event loop until the window is
// closed, then the exit step. Returns the process exit code.
int run(RunOptions const& options);

}  // namespace bkf
