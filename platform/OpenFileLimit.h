#pragma once

namespace bkf::platform {

// Raises the process's limit of open files to what the system allows it: every request in
// flight holds a connection, and the default soft limit (1,024) is low for a launcher that
// never makes requests wait for one another.
void raise_open_file_limit();

}  // namespace bkf::platform
