#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bkf::platform {

// Sets the environment variable `name` for this process's own libraries (GTK, WebKit), unless
// the user has set it, and remembers that it did. Programs this process starts (the browser a
// link opens, Steam) are not given the variables set this way: a browser started for a link
// would otherwise run as the launcher's own window does, without GL.
void set_own_variable(char const* name, char const* value);

// Sets `name` to `value` for this process even when the user has set it (a choice made in the
// launcher's own settings), and remembers it like `set_own_variable`.
void set_own_variable_over(char const* name, char const* value);

// From here on the process's environment and locale are left as they are: threads may read them.
// Debug and sanitizer builds stop the process when a variable is set after this.
void seal_environment();

// The names set through `set_own_variable`, for whatever starts another program to take out.
std::vector<std::string> own_variables();

// The value of the process's environment variable `name` as UTF-8, or nothing when it is unset.
std::optional<std::string> read_variable(char const* name);

// Each system's part: sets `name` to `value` unless it is set already; true when it set it.
bool set_variable_if_unset(char const* name, char const* value);
// Each system's part: sets `name` to `value`; true when it did.
bool set_variable(char const* name, char const* value);

}  // namespace bkf::platform
