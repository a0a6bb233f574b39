#include "platform/MachineId.h"

#include "platform/FileRead.h"

namespace bkf::platform {

std::optional<std::string> read_machine_id()
{
    for (char const* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        // The file is one line of 32 hex digits; anything much larger is not a machine id.
        auto text = read_small_regular_file(path, 4096);
        if (!text)
            continue;
        // First-boot images hold "uninitialized" until systemd writes the real value.
        if (text->find_first_not_of(" \t\r\n") == std::string::npos || text->starts_with("uninitialized"))
            continue;
        return text;
    }
    return std::nullopt;
}

}  // namespace bkf::platform
