/*
 * Splits the process's wide command line into UTF-8 arguments, leaving `main`'s own unused, and
 * sets the standard streams to binary.
 */
#include "platform/CommandLine.h"

#include "platform/WideText.h"

// windows.h first: shellapi.h relies on its macros.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace bkf::platform {

std::vector<std::string> command_line_arguments(int, char**)
{
    std::vector<std::string> out;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return out;
    for (int i = 1; i < count; ++i)
        out.push_back(to_utf8(wide[i]));
    // The pointers and their strings are one block, so a single LocalFree, after the copies,
    // releases them all.
    LocalFree(wide);
    return out;
}

void use_binary_standard_streams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace bkf::platform
