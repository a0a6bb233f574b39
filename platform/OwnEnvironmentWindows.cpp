/*
 * Does the system's part through the Win32 environment calls, telling an empty variable from an
 * unset one.
 */
#include "platform/OwnEnvironment.h"

#include "platform/WideText.h"

#include <windows.h>

namespace bkf::platform {

std::optional<std::string> read_variable(char const* name)
{
    std::wstring const wide_name = to_wide(name);
    // Without a buffer the call returns the size with the terminator, and with one the length
    // without it: for "abc", 4 and then 3. A result not below the size means the value grew in
    // between.
    DWORD const size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>(std::string());
    std::wstring value(size, L'\0');
    DWORD const length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(length < size ? length : 0);
    return to_utf8(value);
}

bool set_variable_if_unset(char const* name, char const* value)
{
    // Even an empty value needs one character for its terminator, so it counts as set.
    if (GetEnvironmentVariableA(name, nullptr, 0) > 0)
        return false;
    return SetEnvironmentVariableA(name, value) != 0;
}

bool set_variable(char const* name, char const* value) { return SetEnvironmentVariableA(name, value) != 0; }

}  // namespace bkf::platform
