#pragma once

#include <string>
#include <vector>

namespace bkf::platform {

// The process's arguments in UTF-8, without the program's name. Windows hands `main` its
// arguments in the ANSI code page, which cannot hold every name; they are read from the wide
// command line there.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Standard input, output and error carry bytes as they are: on Windows the C runtime would
// otherwise write "\n" as "\r\n" and end its input at a Ctrl+Z.
void use_binary_standard_streams();

}  // namespace bkf::platform
