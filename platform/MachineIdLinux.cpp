#include "platform/MachineId.h"

#include <fstream>
#include <sstream>

namespace bkf::platform {

std::optional<std::string> read_machine_id()
{
    for (char const* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream content;
        content << in.rdbuf();
        std::string text = content.str();
        // First-boot images hold "uninitialized" until systemd writes the real value.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos || text.starts_with("uninitialized"))
            continue;
        return text;
    }
    return std::nullopt;
}

}  // namespace bkf::platform
