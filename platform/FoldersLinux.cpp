/*
 * Works out the three per-user folders from environment variables alone, without looking at the
 * disk. Each public function passes its XDG variable and its fallback below HOME to one helper,
 * which reads the environment again on each call.
 */
#include "platform/Folders.h"

#include <cstdlib>

namespace bkf::platform {

namespace {

// $<variable>/<identifier>, or $HOME/<fallback>/<identifier>. A relative XDG value is ignored,
// as the XDG base directory rules say.
std::optional<std::filesystem::path> xdg_dir(char const* variable, char const* fallback, std::string_view identifier)
{
    // Testing the first character also turns down an empty value: XDG_CACHE_HOME set to nothing
    // falls through to HOME.
    if (char const* xdg = std::getenv(variable); xdg && xdg[0] == '/')
        return std::filesystem::path(xdg) / identifier;
    if (char const* home = std::getenv("HOME"); home && home[0] != '\0')
        return std::filesystem::path(home) / fallback / identifier;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> application_config_dir(std::string_view identifier)
{
    return xdg_dir("XDG_CONFIG_HOME", ".config", identifier);
}

std::optional<std::filesystem::path> application_cache_dir(std::string_view identifier)
{
    return xdg_dir("XDG_CACHE_HOME", ".cache", identifier);
}

std::optional<std::filesystem::path> application_state_dir(std::string_view identifier)
{
    return xdg_dir("XDG_STATE_HOME", ".local/state", identifier);
}

}  // namespace bkf::platform
