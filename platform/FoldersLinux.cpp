#include "platform/Folders.h"

#include <cstdlib>

namespace bkf::platform {

std::optional<std::filesystem::path> application_config_dir(std::string_view identifier)
{
    // A relative XDG value is ignored, as the XDG base directory rules say.
    if (char const* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::filesystem::path(xdg) / identifier;
    if (char const* home = std::getenv("HOME"); home && home[0] != '\0')
        return std::filesystem::path(home) / ".config" / identifier;
    return std::nullopt;
}

}  // namespace bkf::platform
