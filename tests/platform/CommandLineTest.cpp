#include "platform/CommandLine.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

using namespace bkf;

namespace {

std::vector<std::string> const kArguments = {
    "Z\xC3\xBCrich",
    "\xD0\x9C\xD0\xBE\xD0\xB4",
    "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAE",
    "{\"search\":\"a b\"}",
    "back\\slash\\",
    "",
};

// Checks that what reached it is what the test sent.
BKF_CHILD_PART(echo_arguments) { return arguments == kArguments ? 0 : 1; }

}  // namespace

// Arguments reach the process as the UTF-8 they were, whatever their script: Windows hands
// main's argv over in the ANSI code page.
TEST(CommandLine, ArgumentsArriveAsTheirUtf8)
{
    auto child = test::ChildProcess::start("echo_arguments", kArguments);
    EXPECT_EQ(child.wait(), 0);
}
