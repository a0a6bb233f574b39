/*
 * Makes text readable inside messages by rewriting the characters a reader could not see. Both
 * public writers go through escaped(), which repairs the UTF-8 first, then walks it by code point
 * and either copies the original bytes or writes an escape, as the range tables decide.
 */
#include "core/text/QuotedString.h"

#include "core/text/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace bkf::text {

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "core/text/UnicodeTables.inc"

bool in_ranges(std::span<const CodePointRange> ranges, char32_t cp)
{
    // The ranges must be sorted and must not overlap: the search finds the first one starting
    // after cp, so only its predecessor can hold cp. With 10-20 and 30-40, 25 steps back to 10-20
    // and fails its upper end.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                               [](char32_t value, CodePointRange const& r) { return value < r.first; });
    if (it == ranges.begin())
        return false;
    --it;
    return cp >= it->first && cp <= it->last;
}

void append_escaped(std::string& out, char32_t cp)
{
    char buf[16];
    int const n = std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
    out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

bool is_printable(char32_t cp) { return !in_ranges(kNotPrintable, cp); }

bool is_grapheme_extend(char32_t cp) { return in_ranges(kGraphemeExtend, cp); }

namespace {

enum class Quoted { Yes, No };

// Every character a reader could not see (controls, unassigned and unprintable characters,
// combining marks) becomes \u{hex}; inside quotes the quote and the backslash are escaped too.
std::string escaped(std::string_view raw, Quoted quoted)
{
    std::string const text = sanitize_utf8(raw);
    std::string out;
    out.reserve(text.size() + 2);
    if (quoted == Quoted::Yes)
        out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t const start = pos;
        char32_t const cp = next_code_point(text, pos);
        if (quoted == Quoted::Yes) {
            switch (cp) {
            // Here `continue` resumes the while loop, so the character is not written a second
            // time below.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case 0: out += "\\0"; continue;
            default: break;
            }
        }
        if (is_grapheme_extend(cp) || !is_printable(cp))
            append_escaped(out, cp);
        else
            out.append(text, start, pos - start);
    }
    if (quoted == Quoted::Yes)
        out += '"';
    return out;
}

}  // namespace

std::string quote_for_message(std::string_view raw) { return escaped(raw, Quoted::Yes); }

std::string shown_in_message(std::string_view raw, std::size_t max_bytes)
{
    std::string text = sanitize_utf8(raw);
    if (text.size() <= max_bytes)
        return escaped(text, Quoted::No);
    truncate_utf8(text, max_bytes);
    return escaped(text, Quoted::No) + "…";
}

}  // namespace bkf::text
