#pragma once

#include <cstdlib>
#include <string>

namespace bkf::test {

// Sets or removes a variable of this process's environment on every system.
inline void set_environment(char const* name, std::string const& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void unset_environment(char const* name)
{
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

}  // namespace bkf::test
