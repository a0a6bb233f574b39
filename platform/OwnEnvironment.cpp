/*
 * Records the names of variables this process sets for itself, so that code starting other
 * programs can take them out. Each setter checks the seal, makes the change through the system's
 * part and then adds the name. The mutex guards the list of names, not the environment.
 */
#include "platform/OwnEnvironment.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace bkf::platform {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_names;
std::atomic<bool> g_sealed = false;

void expect_unsealed([[maybe_unused]] char const* name)
{
#if defined(BKF_CHECK_THREADS) || !defined(NDEBUG)
    if (g_sealed.load()) {
        std::fprintf(stderr, "brackenfield-launcher: %s set after the environment was sealed\n", name);
        std::abort();
    }
#endif
}

}  // namespace

void seal_environment() { g_sealed.store(true); }

void set_own_variable(char const* name, char const* value)
{
    expect_unsealed(name);
    // A value the user already set, or a failed set, leaves no name behind, so only the process's
    // own settings are listed.
    if (!set_variable_if_unset(name, value))
        return;
    std::scoped_lock lock(g_mutex);
    g_names.emplace_back(name);
}

void set_own_variable_over(char const* name, char const* value)
{
    expect_unsealed(name);
    if (!set_variable(name, value))
        return;
    std::scoped_lock lock(g_mutex);
    g_names.emplace_back(name);
}

std::vector<std::string> own_variables()
{
    // The caller gets a copy made under the lock; a name set twice appears twice.
    std::scoped_lock lock(g_mutex);
    return g_names;
}

}  // namespace bkf::platform
