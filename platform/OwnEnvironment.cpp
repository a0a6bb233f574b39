#include "platform/OwnEnvironment.h"

#include <mutex>

namespace bkf::platform {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_names;

}  // namespace

void set_own_variable(char const* name, char const* value)
{
    if (!set_variable_if_unset(name, value))
        return;
    std::scoped_lock lock(g_mutex);
    g_names.emplace_back(name);
}

void set_own_variable_over(char const* name, char const* value)
{
    if (!set_variable(name, value))
        return;
    std::scoped_lock lock(g_mutex);
    g_names.emplace_back(name);
}

std::vector<std::string> own_variables()
{
    std::scoped_lock lock(g_mutex);
    return g_names;
}

}  // namespace bkf::platform
