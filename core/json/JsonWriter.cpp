/*
 * Writes JSON text into a growing buffer, one token at a time. Values and keys first go through
 * before_value, which adds any comma and line break; a key then sets m_after_key so that its value
 * adds none. Functions reserve the worst case with room(), write through a bare pointer and set
 * m_used from where it ended. Such a pointer holds only until the buffer next grows, so
 * before_value has to run before room().
 */
#include "core/json/JsonWriter.h"

#include "core/json/ShortestDouble.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bkf::json {

namespace {

// True when any of the eight bytes is a control character, '"' or '\\'.
bool needs_escape(std::uint64_t word)
{
    // Each test leaves a byte's high bit set on a hit. A byte equal to '"' becomes 0 after the
    // xor, and 0 - 1 is 0xFF. Masking with ~v drops bytes that had the high bit from the start, so
    // UTF-8 passes as plain. A borrow can spill only out of a byte that is itself a hit, so the
    // yes or no for the whole word is exact.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::uint64_t const below_space = (word - ones * 0x20) & ~word & highs;
    return below_space || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

}  // namespace

char* write_json_string(char* out, std::string_view value)
{
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '"';
    char const* in = value.data();
    std::size_t left = value.size();
    while (left > 0) {
        // Sixteen or eight plain bytes at a time; most text has nothing to escape.
#if defined(__SSE2__)
        while (left >= 16) {
            __m128i const block = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in));
            // SSE2 compares bytes as signed, which would make 0x80 and up look small. The unsigned
            // maximum with 0x1F equals 0x1F only for bytes up to 0x1F.
            __m128i const control = _mm_cmpeq_epi8(_mm_max_epu8(block, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
            __m128i const quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
            __m128i const backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
            if (_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
            in += 16, out += 16, left -= 16;
        }
#endif
        // After a block with something to escape, this still copies its first half whole when that
        // half is plain.
        while (left >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            if (needs_escape(word))
                break;
            std::memcpy(out, &word, 8);
            in += 8, out += 8, left -= 8;
        }
        if (left == 0)
            break;
        // One byte at a time up to and including the escape, or for a tail under eight bytes; the
        // outer loop then tries the wide copies again.
        auto const c = static_cast<unsigned char>(*in++);
        --left;
        if (c >= 0x20 && c != '"' && c != '\\') {
            *out++ = static_cast<char>(c);
            continue;
        }
        *out++ = '\\';
        switch (c) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '\n': *out++ = 'n'; break;
        case '\r': *out++ = 'r'; break;
        case '\t': *out++ = 't'; break;
        case '\b': *out++ = 'b'; break;
        case '\f': *out++ = 'f'; break;
        default:
            out[0] = 'u';
            out[1] = '0';
            out[2] = '0';
            out[3] = hex[c >> 4];
            out[4] = hex[c & 0xF];
            out += 5;
        }
    }
    *out++ = '"';
    return out;
}

void append_json_string(std::string& out, std::string_view value)
{
    std::size_t const used = out.size();
    // The callback returns the full new length, old text included, and the string is cut to that.
    // `value` must not point into `out`, whose buffer may move here.
    out.resize_and_overwrite(used + escaped_size_bound(value.size()),
                             [&](char* p, std::size_t) { return write_json_string(p + used, value) - p; });
}

std::string to_json_string(std::string_view value)
{
    std::string out;
    append_json_string(out, value);
    return out;
}

void JsonWriter::grow(std::size_t n)
{
    // Doubling keeps the number of copies low over a long reply; m_used + n covers a single token
    // larger than that.
    std::size_t const wanted = std::max({m_out.size() * 2, m_used + n, std::size_t{256}});
    // The bytes past m_used are never read before they are written.
    m_out.resize_and_overwrite(wanted, [](char*, std::size_t size) { return size; });
}

void JsonWriter::newline_indent()
{
    char* p = room(1 + m_depth * 2);
    *p = '\n';
    std::memset(p + 1, ' ', m_depth * 2);
    m_used += 1 + m_depth * 2;
}

void JsonWriter::key(std::string_view name)
{
    before_value();
    // Keys are the program's own member names, which never need escaping.
    char* p = room(name.size() + 4);
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    if (m_layout == Layout::Pretty)
        *p++ = ' ';
    m_used = p - m_out.data();
    m_after_key = true;
}

void JsonWriter::text_key(std::string_view name)
{
    before_value();
    // The two extra bytes are for the colon and the space of the pretty layout.
    char* p = room(escaped_size_bound(name.size()) + 2);
    p = write_json_string(p, name);
    *p++ = ':';
    if (m_layout == Layout::Pretty)
        *p++ = ' ';
    m_used = p - m_out.data();
    m_after_key = true;
}

void JsonWriter::open(char bracket)
{
    // Runs before the flag is saved, so that the parent already counts this container as a value
    // when close() restores it.
    before_value();
    put(bracket);
    m_outer_has_value.push_back(m_has_value);
    m_has_value = false;
    ++m_depth;
}

void JsonWriter::close(char bracket)
{
    // Read before the parent's flag replaces it. The depth drops before the line break so that the
    // bracket lines up with the parent's level. An object or array must be open, or back() has
    // nothing to return.
    bool const empty = !m_has_value;
    m_has_value = m_outer_has_value.back();
    m_outer_has_value.pop_back();
    --m_depth;
    if (m_layout == Layout::Pretty && !empty)
        newline_indent();
    put(bracket);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::null()
{
    before_value();
    put("null");
}

void JsonWriter::boolean(bool value)
{
    before_value();
    put(value ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::number(std::uint64_t value)
{
    before_value();
    // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
    // room.
    char* p = room(24);
    m_used = std::to_chars(p, p + 24, value).ptr - m_out.data();
}

void JsonWriter::number(std::int64_t value)
{
    before_value();
    char* p = room(24);
    m_used = std::to_chars(p, p + 24, value).ptr - m_out.data();
}

void JsonWriter::number(double value)
{
    // JSON has no NaN or infinity. This comes before before_value because null() calls it itself;
    // a second call could add a second comma.
    if (!std::isfinite(value)) {
        null();
        return;
    }
    before_value();
    // The shortest text that reads back as the same double.
    m_used = write_shortest_double(room(kShortestDoubleRoom), value) - m_out.data();
}

void JsonWriter::string(std::string_view value)
{
    before_value();
    char* p = room(escaped_size_bound(value.size()));
    m_used = write_json_string(p, value) - m_out.data();
}

void JsonWriter::raw(std::string_view json)
{
    before_value();
    // Copied unchecked and not indented again, so the caller answers for its being exactly one
    // valid value.
    put(json);
}

}  // namespace bkf::json
