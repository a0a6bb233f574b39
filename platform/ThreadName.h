#pragma once

#include <string_view>

namespace bkf::platform {

// Names the calling thread for debuggers and process listings (at most 15 bytes on Linux).
void set_current_thread_name(std::string_view name);

}  // namespace bkf::platform
