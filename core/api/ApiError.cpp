/*
 * Turns an error's kind into a short name for programs and a sentence for people, drawing on
 * message, path or code only for the kinds that carry them.
 */
#include "core/api/ApiError.h"

namespace bkf {

std::string_view ApiError::kind_name() const
{
    switch (kind) {
    case Kind::Offline: return "offline";
    case Kind::Timeout: return "timeout";
    case Kind::NotFound: return "not_found";
    case Kind::EndpointUnavailable: return "endpoint_unavailable";
    case Kind::RateLimited: return "rate_limited";
    case Kind::Api: return "api";
    case Kind::Decode: return "decode";
    case Kind::Build: return "build";
    case Kind::Config: return "config";
    }
    // With no default case a compiler can warn about a Kind left out; only a value outside the
    // enumeration gets here.
    return "api";
}

std::string ApiError::text() const
{
    switch (kind) {
    case Kind::Offline: return "could not reach the Brackenfield API";
    case Kind::Timeout: return "request to the Brackenfield API timed out";
    case Kind::NotFound: return message;
    case Kind::EndpointUnavailable: return "endpoint " + path + " is not available on this API deployment";
    case Kind::RateLimited: return "rate limited by the Brackenfield API";
    // Message "bad id" with code "invalid" gives "bad id (invalid)"; status and request_id stay
    // out of the text.
    case Kind::Api: return message + " (" + code + ")";
    case Kind::Decode: return "unexpected response shape from the Brackenfield API";
    case Kind::Build: return "could not build the API client";
    case Kind::Config: return "invalid API base URL: " + message;
    }
    return {};
}

}  // namespace bkf
