/*
 * Takes http(s) URLs apart and resolves relative references against them, working on views of the
 * caller's text and copying only for the result. Both entry points cut the fragment first, then
 * separate the path from the query, so that dot segments are removed from the path alone, and
 * percent-encode last. A reference that names its own scheme or host goes through parse_http_url
 * and meets the same checks as a first URL.
 */
#include "core/api/UrlReference.h"

#include <algorithm>

namespace bkf {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

// Spaces, controls and bytes beyond ASCII are what services put in a Location unencoded.
std::string percent_encoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        // '%' itself passes through, so text that is already encoded is not encoded twice. A space
        // (0x20) becomes "%20".
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input)
{
    std::string output;
    // Moves one segment at a time from input to output. For "/a/b/../c" the output grows to
    // "/a/b", then "/../c" shrinks the input to "/c" and cuts the output back to "/a", and the
    // last step gives "/a/c".
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            // Removes only "/.", as the second '/' begins the next segment.
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            auto const last = output.rfind('/');
            // With nothing left to go back over, ".." is simply dropped, so a path cannot climb
            // above its root.
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search skips the segment's own leading '/', otherwise it would find that one and
            // take nothing.
            auto const next = input.find('/', input.front() == '/' ? 1 : 0);
            output += input.substr(0, next);
            input = next == std::string_view::npos ? std::string_view{} : input.substr(next);
        }
    }
    return output;
}

// Views into the text that was split, which must outlive them. An absent query differs from an
// empty one: "/a?" keeps its '?' when put together again.
struct Split {
    std::string_view path;
    std::optional<std::string_view> query;
};

Split split_query(std::string_view text)
{
    auto const question = text.find('?');
    if (question == std::string_view::npos)
        return {text, std::nullopt};
    return {text.substr(0, question), text.substr(question + 1)};
}

std::string with_query(std::string path, std::optional<std::string_view> query)
{
    if (query) {
        path += '?';
        path += *query;
    }
    return path;
}

}  // namespace

std::string HttpUrl::origin() const
{
    std::string host = lowered(authority);
    std::string_view const default_port = scheme == "https" ? ":443" : ":80";
    // An IPv6 literal ends in ']', so only a port can end the authority in one of these.
    if (host.ends_with(default_port))
        host.erase(host.size() - default_port.size());
    return scheme + "://" + host;
}

std::optional<HttpUrl> parse_http_url(std::string_view text)
{
    auto const hash = text.find('#');
    if (hash != std::string_view::npos)
        text = text.substr(0, hash);
    auto const colon = text.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    HttpUrl url;
    url.scheme = lowered(text.substr(0, colon));
    if (url.scheme != "http" && url.scheme != "https")
        return std::nullopt;
    std::string_view rest = text.substr(colon + 3);
    auto const end = rest.find_first_of("/?");
    std::string_view const authority = rest.substr(0, end);
    // A leading ':' means a port without a host.
    if (authority.empty() || authority.find('@') != std::string_view::npos || authority.front() == ':')
        return std::nullopt;
    url.authority = percent_encoded(authority);
    std::string_view const tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    auto const [path, query] = split_query(tail);
    url.path_and_query = percent_encoded(with_query(path.empty() ? std::string("/") : remove_dot_segments(path), query));
    return url;
}

std::optional<HttpUrl> resolve_reference(HttpUrl const& base, std::string_view reference)
{
    auto const hash = reference.find('#');
    if (hash != std::string_view::npos)
        reference = reference.substr(0, hash);
    // Surrounding white space is no part of a header's value.
    while (!reference.empty() && (reference.front() == ' ' || reference.front() == '\t'))
        reference.remove_prefix(1);
    while (!reference.empty() && (reference.back() == ' ' || reference.back() == '\t'))
        reference.remove_suffix(1);

    // A scheme: letters, digits, '+', '-' and '.' up to the first ':', before any '/', '?'.
    auto const colon = reference.find(':');
    // A '/' or '?' ahead of the colon makes it part of a path or query, so "a/b:c" stays relative.
    // When there is neither, find_first_of gives npos, which is greater than any colon position.
    if (colon != std::string_view::npos && colon > 0 && reference.find_first_of("/?") > colon
        && std::ranges::all_of(reference.substr(0, colon), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
                   || c == '.';
           })) {
        return parse_http_url(reference);
    }
    if (reference.starts_with("//"))
        return parse_http_url(base.scheme + ":" + std::string(reference));

    HttpUrl out;
    out.scheme = base.scheme;
    out.authority = base.authority;
    auto const [base_path, base_query] = split_query(base.path_and_query);
    auto const [path, query] = split_query(reference);
    // "?p=2" against "/list?p=1" gives "/list?p=2", while an empty reference keeps "/list?p=1".
    if (path.empty()) {
        out.path_and_query = with_query(std::string(base_path), query ? query : base_query);
    } else if (path.front() == '/') {
        out.path_and_query = with_query(remove_dot_segments(path), query);
    } else {
        // Merged with the base's path up to its last '/' (section 5.2.3).
        std::string merged(base_path.substr(0, base_path.rfind('/') + 1));
        // "c" against "/a/b" merges to "/a/c"; the base's query is not carried over.
        merged += path;
        out.path_and_query = with_query(remove_dot_segments(merged), query);
    }
    // A base that was filled in by hand may lack the leading '/', without which text() would run
    // the host and the path together.
    if (out.path_and_query.empty() || out.path_and_query.front() != '/')
        out.path_and_query = "/" + out.path_and_query;
    out.path_and_query = percent_encoded(out.path_and_query);
    return out;
}

}  // namespace bkf
