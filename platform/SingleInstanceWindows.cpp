#include "platform/SingleInstance.h"

namespace bkf::platform {

// The Windows window shell (WebView2) is not built yet; until it is, every start runs alone and
// the state file's lock orders its writers.
std::optional<int> forward_to_running_instance(std::string const&, std::vector<std::string> const&) { return std::nullopt; }

bool session_bus_available() { return false; }

}  // namespace bkf::platform
