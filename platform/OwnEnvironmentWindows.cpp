#include "platform/OwnEnvironment.h"

#include <windows.h>

namespace bkf::platform {

bool set_variable_if_unset(char const* name, char const* value)
{
    if (GetEnvironmentVariableA(name, nullptr, 0) > 0)
        return false;
    return SetEnvironmentVariableA(name, value) != 0;
}

bool set_variable(char const* name, char const* value) { return SetEnvironmentVariableA(name, value) != 0; }

}  // namespace bkf::platform
