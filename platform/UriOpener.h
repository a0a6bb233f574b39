#pragma once

#include <expected>
#include <memory>
#include <string>

namespace bkf {

// Hands a URI to the handler the system has registered for its scheme. Success means only
// that the system accepted the request.
class UriOpener {
public:
    virtual ~UriOpener() = default;
    // The error is a display text.
    virtual std::expected<void, std::string> open(std::string const& uri) = 0;
};

namespace platform {

// The desktop's handler for the scheme through GIO on Linux (the portal inside a sandbox);
// ShellExecuteEx on Windows.
std::shared_ptr<UriOpener> system_uri_opener();

}  // namespace platform

}  // namespace bkf
