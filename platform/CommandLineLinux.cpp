/*
 * Copies the arguments after the program's name; the streams need no change on Linux.
 */
#include "platform/CommandLine.h"

namespace bkf::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void use_binary_standard_streams() { }

}  // namespace bkf::platform
