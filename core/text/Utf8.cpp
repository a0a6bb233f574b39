/*
 * Checks, repairs, decodes, encodes and trims UTF-8 held in plain byte strings.
 * valid_sequence_length() holds the rules for a well-formed sequence; next_code_point() and the
 * slow path of sanitize_utf8() both rest on it, and the Unicode trimmers rest on
 * next_code_point(). The functions share no state, and the trimmers return views into the caller's
 * memory, which must outlive them.
 */
#include "core/text/Utf8.h"

#include <simdjson.h>

namespace bkf::text {

namespace {

// Length of the well-formed sequence starting at `pos`, or 0 when the bytes there are
// ill-formed. Follows the table of well-formed byte sequences in the Unicode standard.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos, std::size_t& maximal_subpart)
{
    // Needs pos < s.size(), since the first byte is read unchecked. On failure maximal_subpart
    // tells how many bytes belong to the broken sequence: E2 82 41 returns 0 with a subpart of 2,
    // because 41 cannot continue it.
    auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(s[pos + i]); };
    std::size_t const left = s.size() - pos;
    unsigned const b0 = byte(0);
    maximal_subpart = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need = 0;
    // Only the second byte has a narrower range. After E0 it starts at A0 and after F0 at 90,
    // which shuts out overlong forms; after ED it ends at 9F, before the surrogates; after F4 it
    // ends at 8F, so nothing passes U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        // The length is tested before byte(i) is read, so a sequence cut off by the end of the
        // text counts as ill-formed.
        if (i >= left)
            return 0;
        unsigned const b = byte(i);
        unsigned const min = i == 1 ? lo : 0x80;
        unsigned const max = i == 1 ? hi : 0xBF;
        if (b < min || b > max)
            return 0;
        maximal_subpart = i + 1;
    }
    return need;
}

}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& pos)
{
    // Ill-formed or truncated input yields U+FFFD for one byte, so no caller can read past the end.
    std::size_t subpart = 0;
    std::size_t const n = valid_sequence_length(s, pos, subpart);
    auto b = [&](std::size_t i) -> char32_t { return static_cast<unsigned char>(s[pos + i]); };
    char32_t cp = kReplacementCharacter;
    // The lead byte gives its low bits and each continuation byte six more: E2 82 AC becomes
    // 0x2000 | 0x80 | 0x2C = U+20AC.
    switch (n) {
    case 1: cp = b(0); break;
    case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    case 4: cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
    default: break;
    }
    pos += n == 0 ? 1 : n;
    return cp;
}

// simdjson's check follows the same table of well-formed sequences (no overlong forms, no
// surrogates, nothing past U+10FFFF) and reads many bytes at a time.
bool is_valid_utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

std::string sanitize_utf8(std::string_view s)
{
    if (is_valid_utf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 16);
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t subpart = 0;
        std::size_t const n = valid_sequence_length(s, pos, subpart);
        if (n == 0) {
            // One replacement covers the whole broken subpart, so a trailing E2 82 gives a single
            // U+FFFD here, where next_code_point() would give two. The subpart is at least 1, so
            // the loop always advances.
            append_utf8(out, kReplacementCharacter);
            pos += subpart;
        } else {
            out.append(s.substr(pos, n));
            pos += n;
        }
    }
    return out;
}

std::string latin1_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // The cast to unsigned char keeps a byte such as E9 from being sign-extended where char is
    // signed; it is written as C3 A9.
    for (char c : bytes)
        append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

void append_utf8(std::string& out, char32_t cp)
{
    // The caller must pass a scalar value, as surrogates and values past U+10FFFF are not rejected
    // here.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t count_code_points(std::string_view s)
{
    std::size_t n = 0;
    // Each sequence has exactly one byte that is not a continuation byte (10xxxxxx), so counting
    // those counts characters without decoding.
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

bool is_unicode_white_space(char32_t cp)
{
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_unicode_end(std::string_view s)
{
    std::size_t end = s.size();
    while (end > 0) {
        // Steps back to the lead byte of the last character, then decodes forward from there. For
        // "a" followed by U+3000 (E3 80 80), end goes from 4 to 1, and "a" stops the loop.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        std::size_t pos = start;
        if (!is_unicode_white_space(next_code_point(s, pos)))
            break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim_unicode(std::string_view s)
{
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t pos = begin;
        if (!is_unicode_white_space(next_code_point(s, pos)))
            break;
        begin = pos;
    }
    return trim_unicode_end(s.substr(begin));
}

std::string_view trim_ascii(std::string_view s)
{
    // Vertical tab is not in this set, though is_unicode_white_space() accepts it.
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string ascii_lower(std::string_view s)
{
    std::string out(s);
    // Bytes outside A-Z stay as they are, so multi-byte characters survive and the locale has no
    // influence.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void truncate_utf8(std::string& text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return;
    // text[end] is the first byte to be dropped, and it exists because the size is above
    // max_bytes. Cutting 61 E2 82 AC to 3 bytes backs up from AC over 82 to E2 and leaves only 61.
    std::size_t end = max_bytes;
    // Back up over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

}  // namespace bkf::text
