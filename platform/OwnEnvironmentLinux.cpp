/*
 * Does the system's part through GLib's environment calls, where a variable set to an empty string
 * counts as set.
 */
#include "platform/OwnEnvironment.h"

#include <glib.h>

namespace bkf::platform {

std::optional<std::string> read_variable(char const* name)
{
    char const* value = g_getenv(name);
    // Copied at once, since a later change to the environment may invalidate GLib's pointer.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool set_variable_if_unset(char const* name, char const* value)
{
    if (g_getenv(name))
        return false;
    return g_setenv(name, value, TRUE) == TRUE;
}

bool set_variable(char const* name, char const* value) { return g_setenv(name, value, TRUE) == TRUE; }

}  // namespace bkf::platform
