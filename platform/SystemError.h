#pragma once

#include <string>
#include <system_error>

namespace bkf::platform {

// The failure of a system call: which call, and the code it left (errno on Linux,
// GetLastError on Windows; a call with codes of its own names their category).
struct SystemError {
    char const* call = "";
    int code = 0;
    std::error_category const* category = &std::system_category();

    std::error_code error_code() const { return {code, *category}; }
    // "open: No such file or directory"
    std::string text() const { return std::string(call) + ": " + error_code().message(); }
    bool operator==(SystemError const& other) const
    {
        return code == other.code && category == other.category && std::string_view(call) == other.call;
    }
};

}  // namespace bkf::platform
