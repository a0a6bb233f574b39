#pragma once

#include <optional>
#include <string>

namespace bkf::platform {

// The machine's own identifier, as stored: /etc/machine-id (then /var/lib/dbus/machine-id)
// on Linux, the MachineGuid registry value on Windows. Confidential: it never leaves the
// process except as a salted hash.
std::optional<std::string> read_machine_id();

}  // namespace bkf::platform
