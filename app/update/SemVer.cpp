/*
 * Parses semantic versions strictly and puts them in order. Parsing peels the text from the
 * outside in: a leading "v", then the build metadata, then the pre-release, and finally the three
 * core numbers. The comparison relies on what parsing guarantees, above all that numeric
 * pre-release identifiers have no leading zeros.
 */
#include "app/update/SemVer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>

namespace bkf {

namespace {

bool is_number(std::string_view s)
{
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated, non-empty identifiers of ASCII letters, digits and "-".
bool are_identifiers(std::string_view s)
{
    for (;;) {
        auto const dot = s.find('.');
        std::string_view const id = s.substr(0, dot);
        if (id.empty() || !std::ranges::all_of(id, is_identifier_character))
            return false;
        if (dot == std::string_view::npos)
            return true;
        s.remove_prefix(dot + 1);
    }
}

// Refuses an empty string, signs, leading zeros such as "01", and values too large for unsigned
// long long, which from_chars reports as an error.
std::optional<unsigned long long> number(std::string_view s)
{
    if (!is_number(s) || (s.size() > 1 && s.front() == '0'))
        return std::nullopt;
    unsigned long long v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text)
{
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);
    // Build metadata does not order versions, but it is checked like the rest: a version may
    // end up in a file name.
    if (auto const plus = text.find('+'); plus != std::string_view::npos) {
        if (!are_identifiers(text.substr(plus + 1)))
            return std::nullopt;
        // The build part goes before the search for "-", since it may hold one itself: in
        // "1.0.0+a-b" there is no pre-release.
        text = text.substr(0, plus);
    }
    std::string_view core = text;
    std::string_view pre;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        pre = text.substr(dash + 1);
        if (pre.empty())
            return std::nullopt;
    }
    SemVer v;
    unsigned long long* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto const dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return std::nullopt;
        auto const n = number(core.substr(0, dot));
        if (!n)
            return std::nullopt;
        *parts[i] = *n;
        core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
    }
    while (!pre.empty()) {
        auto const dot = pre.find('.');
        std::string_view const id = pre.substr(0, dot);
        if (id.empty() || !std::ranges::all_of(id, is_identifier_character))
            return std::nullopt;
        // A numeric identifier is a number: "01" would order apart from the 1 it means.
        if (is_number(id) && id.size() > 1 && id.front() == '0')
            return std::nullopt;
        v.prerelease.emplace_back(id);
        pre = dot == std::string_view::npos ? std::string_view{} : pre.substr(dot + 1);
        // A trailing dot leaves nothing to parse and would end the loop as if all were well, so
        // "1.0.0-rc." is refused here.
        if (dot != std::string_view::npos && pre.empty())
            return std::nullopt;
    }
    return v;
}

std::strong_ordering SemVer::operator<=>(SemVer const& o) const
{
    if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); std::is_neq(c))
        return c;
    // A release ranks above any of its pre-releases.
    if (prerelease.empty() && o.prerelease.empty())
        return std::strong_ordering::equal;
    if (prerelease.empty())
        return std::strong_ordering::greater;
    if (o.prerelease.empty())
        return std::strong_ordering::less;
    for (std::size_t i = 0; i < std::min(prerelease.size(), o.prerelease.size()); ++i) {
        auto const& a = prerelease[i];
        auto const& b = o.prerelease[i];
        bool const an = is_number(a), bn = is_number(b);
        if (an && bn) {
            // Without leading zeros the longer number is the larger, and equal lengths compare
            // digit by digit. So "rc.2" comes before "rc.10", and no identifier is too long to
            // compare, as nothing is converted.
            if (a.size() != b.size())
                return a.size() <=> b.size();
            if (auto c = a <=> b; std::is_neq(c))
                return c;
        } else if (an != bn) {
            // A numeric identifier ranks below one with letters: "1.0.0-1" comes before
            // "1.0.0-alpha".
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a <=> b; std::is_neq(c)) {
            return c;
        }
    }
    // When all shared identifiers are equal the longer list ranks higher: "alpha" comes before
    // "alpha.1".
    return prerelease.size() <=> o.prerelease.size();
}

}  // namespace bkf
