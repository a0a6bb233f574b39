#include "app/lib/Run.h"

#include <cstdio>

namespace bkf {

// A build without the window's shell (on Windows until its WebView2 shell is built): it says
// so plainly, and where the commands are.
int run(RunOptions const&)
{
    std::fputs("brackenfield-launcher: this build has no window yet.\n"
               "Every command of the launcher answers from the command line:\n"
               "  brackenfield-launcher --invoke NAME [ARGS_JSON]\n"
               "  brackenfield-launcher --invoke-lines\n",
               stderr);
    // EX_UNAVAILABLE: the service asked for is not there.
    return 69;
}

}  // namespace bkf
