#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bkf {

// An absolute http or https URL taken apart: the scheme in lower case, the authority (host and
// port as written, without user information), and the path with its query.
struct HttpUrl {
    std::string scheme;
    std::string authority;
    std::string path_and_query;

    // "scheme://host[:port]" with the host in lower case and the scheme's default port left out:
    // two URLs of one origin compare equal.
    std::string origin() const;
    std::string text() const { return scheme + "://" + authority + path_and_query; }
};

// Reads an absolute http(s) URL; nothing for any other scheme, no host, or user information.
std::optional<HttpUrl> parse_http_url(std::string_view text);

// Resolves a reference (a redirect's Location) against the URL it came from, as RFC 3986
// section 5 does; the fragment is dropped, and bytes a URL may not hold are percent-encoded.
// Nothing when the result is not an http(s) URL.
std::optional<HttpUrl> resolve_reference(HttpUrl const& base, std::string_view reference);

}  // namespace bkf
