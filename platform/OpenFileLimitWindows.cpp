#include "platform/OpenFileLimit.h"

namespace bkf::platform {

// Sockets and handles on Windows have no per-process limit to raise.
void raise_open_file_limit() { }

}  // namespace bkf::platform
