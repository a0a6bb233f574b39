/*
 * Picks the API base URL from an environment value or the default, checks its form with plain
 * string tests, and tells whether such a URL points at the local machine. The pick does not check
 * the form, so its result still has to go through the validation, whose output is what the
 * loopback test expects.
 */
#include "core/api/BaseUrl.h"

#include "core/text/QuotedString.h"
#include "core/text/Utf8.h"
#include "platform/Resolver.h"

#include <algorithm>
#include <cctype>

namespace bkf {

std::string base_url_candidate(std::optional<std::string_view> environment_value)
{
    if (environment_value && text::is_valid_utf8(*environment_value)) {
        auto const trimmed = text::trim_unicode(*environment_value);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return std::string(kDefaultApiBaseUrl);
}

std::expected<std::string, ApiError> validate_base_url(std::string_view candidate)
{
    // Quoted from the untrimmed input, so messages show what was really given.
    std::string const shown = text::quote_for_message(candidate);
    std::string_view const trimmed = text::trim_unicode(candidate);
    std::string_view base = trimmed;
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    if (base.empty())
        return std::unexpected(ApiError::config("base URL is empty"));

    // The scheme is read before the trailing slashes went, so that "https://" alone is a URL
    // without a host rather than no URL at all.
    std::string_view rest;
    if (trimmed.starts_with("https://"))
        rest = base.substr(std::min<std::size_t>(8, base.size()));
    else if (trimmed.starts_with("http://"))
        rest = base.substr(std::min<std::size_t>(7, base.size()));
    else
        return std::unexpected(ApiError::config(shown + " is not an http(s) URL"));

    if (rest.empty() || rest.front() == '/')
        return std::unexpected(ApiError::config(shown + " has no host"));
    if (rest.find_first_of("?# ") != std::string_view::npos)
        return std::unexpected(ApiError::config(shown + " must be a bare origin, without query or fragment"));
    return std::string(base);
}

bool names_this_machine(std::string_view base_url)
{
    auto const scheme = base_url.find("://");
    if (scheme == std::string_view::npos)
        return false;
    std::string_view authority = base_url.substr(scheme + 3);
    authority = authority.substr(0, authority.find('/'));
    if (auto const at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string host;
    // An IPv6 literal contains colons itself, so it is cut at the bracket and not at the port's
    // colon: "[::1]:8080" gives "[::1]". Without a closing bracket, npos + 1 wraps to 0 and host
    // is empty.
    if (authority.starts_with('[')) {
        host = authority.substr(0, authority.find(']') + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    std::ranges::transform(host, host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost")
        return true;
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    auto const literal = platform::parse_ip_literal(host);
    if (!literal)
        return false;
    if (auto const* v4 = std::get_if<platform::Ipv4Address>(&literal->value))
        return v4->bytes[0] == 127;
    auto const& v6 = std::get<platform::Ipv6Address>(literal->value).bytes;
    // Only ::1 passes: 15 zero bytes, then a 1.
    return std::all_of(v6.begin(), v6.end() - 1, [](auto b) { return b == 0; }) && v6.back() == 1;
}

}  // namespace bkf
