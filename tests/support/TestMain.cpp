// The tests' main: GoogleTest's, unless this process was started to run a part of a test in
// a process of its own (tests/support/ChildProcess.h).

#include "platform/CommandLine.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (auto status = bkf::test::run_child_part(bkf::platform::command_line_arguments(argc, argv)))
        return *status;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
