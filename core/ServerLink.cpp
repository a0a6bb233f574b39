/*
 * Builds and reads the links that open a server, and picks the server out of a command line. Both
 * ways in, a link or --server, end in parse_server_id, so callers get a lower-cased id or a
 * finished message. Foreign text is cleaned and shortened before it enters a message.
 */
#include "core/ServerLink.h"

#include "core/ServerId.h"
#include "core/text/QuotedString.h"
#include "core/text/Utf8.h"

#include <algorithm>

namespace bkf {

namespace {

constexpr std::string_view kServerPath = "://server/";

bool starts_with_scheme(std::string_view text)
{
    // Schemes compare without regard to case.
    return text.size() > kLinkScheme.size() && text[kLinkScheme.size()] == ':'
        && std::ranges::equal(text.substr(0, kLinkScheme.size()), kLinkScheme,
                              [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
}

constexpr std::size_t kLongestShown = 120;

// Enough to recognise the link, never a wall of text, and nothing a terminal would act on.
std::string shown(std::string_view text) { return text::shown_in_message(text, kLongestShown); }

// The same cut for a text that the message quotes (and so escapes) itself.
std::string cut(std::string_view raw)
{
    // Cleaned before it is measured, so the limit applies to the text that will be shown; the
    // ellipsis comes on top of the 120.
    std::string text = text::sanitize_utf8(raw);
    if (text.size() <= kLongestShown)
        return text;
    text::truncate_utf8(text, kLongestShown);
    return text + "…";
}

}  // namespace

bool is_launcher_link(std::string_view text) { return starts_with_scheme(text); }

std::string server_link(std::string_view id) { return std::string(kLinkScheme) + std::string(kServerPath) + std::string(id); }

std::expected<std::string, std::string> server_id_from_link(std::string_view link)
{
    std::string const bad = "This link does not open a server: " + shown(link);
    // Only the scheme ignores case; "://server/" must match exactly. The scheme test also ensures
    // that substr starts inside the link.
    if (!starts_with_scheme(link) || link.substr(kLinkScheme.size()).substr(0, kServerPath.size()) != kServerPath)
        return std::unexpected(bad + " (expected " + server_link("<server id>") + ").");
    std::string_view id = link.substr(kLinkScheme.size() + kServerPath.size());
    if (id.ends_with('/'))
        id.remove_suffix(1);
    auto parsed = parse_server_id(id);
    if (!parsed)
        return std::unexpected(bad + " (" + ServerIdRejection{cut(id)}.text() + ").");
    return *parsed;
}

std::optional<std::expected<std::string, std::string>> server_from_arguments(std::vector<std::string> const& arguments)
{
    // The first --server or link decides, even when it is bad; later arguments are not looked at,
    // and unrelated ones are skipped.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--server") {
            if (i + 1 == arguments.size())
                return std::unexpected(std::string("--server needs a server id."));
            auto parsed = parse_server_id(arguments[i + 1]);
            if (!parsed)
                return std::unexpected("This is not a server: " + ServerIdRejection{cut(arguments[i + 1])}.text() + ".");
            return *parsed;
        }
        if (is_launcher_link(arguments[i]))
            return server_id_from_link(arguments[i]);
    }
    return std::nullopt;
}

}  // namespace bkf
