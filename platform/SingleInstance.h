#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bkf::platform {

// Hands this process's command line (arguments without the program name; standard input and
// output go along) to the launcher that already runs in the user's session, and waits for its
// answer: the exit status it chose. Nothing when no launcher runs there, or there is no
// session bus; the caller then does the work itself.
std::optional<int> forward_to_running_instance(std::string const& application_id, std::vector<std::string> const& arguments);

// Whether the user's session has a bus to meet other launchers on (its address is known, or
// its socket is where the session manager puts it). Nothing starts one when there is none.
bool session_bus_available();

}  // namespace bkf::platform
