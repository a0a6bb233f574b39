/*
 * Scans JSON text for number literals that neither a 64-bit integer nor a double can hold and puts
 * an in-range double in their place. The scan steps over strings, takes each run of number
 * characters as one literal, and lets is_json_number, fits_64_bits and the double conversion
 * decide in turn whether it stays. Text between replacements is copied in one piece, and each
 * replaced literal is recorded in document order.
 */
#include "core/json/OutOfRangeNumbers.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace bkf::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view s, bool& integer)
{
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    if (i >= s.size() || !is_digit(s[i]))
        return false;
    // A leading zero stands alone: for "01" the scan stops at the 1, and the final length check
    // refuses it.
    if (s[i] == '0')
        ++i;
    else
        while (i < s.size() && is_digit(s[i]))
            ++i;
    // Tells of the spelling, not the value: "1e3" and "1.0" are not integers.
    integer = true;
    if (i < s.size() && s[i] == '.') {
        integer = false;
        ++i;
        if (i >= s.size() || !is_digit(s[i]))
            return false;
        while (i < s.size() && is_digit(s[i]))
            ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        integer = false;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (i >= s.size() || !is_digit(s[i]))
            return false;
        while (i < s.size() && is_digit(s[i]))
            ++i;
    }
    return i == s.size();
}

bool fits_64_bits(std::string_view s)
{
    // Negative literals get the signed range and the others the unsigned one, so
    // -9223372036854775808 and 18446744073709551615 both fit, while 18446744073709551616 does not.
    if (s.front() == '-') {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return ec == std::errc{} && p == s.data() + s.size();
    }
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && p == s.data() + s.size();
}

// Whether a literal the double conversion calls out of range is too large (rather than too
// small, which the parser takes as zero): its first significant digit stands left of the point.
bool is_too_large(std::string_view s)
{
    if (s.front() == '-')
        s.remove_prefix(1);
    std::size_t const exponent_at = s.find_first_of("eE");
    std::string_view const mantissa = s.substr(0, exponent_at);
    // Counts where the first significant digit stands relative to the point: "123" gives 3, "0.05"
    // gives -1. The exponent is added to that, so "0.05e400" ends at 399 and is too large. The
    // sign is enough, as the caller asks only about literals already found out of range.
    long long magnitude = 0;
    std::size_t const point = mantissa.find('.');
    std::string_view const whole = mantissa.substr(0, point);
    std::size_t const first = whole.find_first_not_of('0');
    if (first != std::string_view::npos) {
        magnitude = static_cast<long long>(whole.size() - first);
    } else {
        std::string_view const fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
        std::size_t const nonzero = fraction.find_first_not_of('0');
        if (nonzero == std::string_view::npos)
            return false;
        magnitude = -static_cast<long long>(nonzero);
    }
    if (exponent_at != std::string_view::npos) {
        std::string_view e = s.substr(exponent_at + 1);
        bool const negative = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+'))
            e.remove_prefix(1);
        long long exponent = 0;
        for (char c : e) {
            exponent = exponent * 10 + (c - '0');
            // Stops before a very long exponent could overflow the sum.
            if (exponent > 1'000'000)
                break;
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
}

}  // namespace

std::optional<NumberRewrite> rewrite_out_of_range_numbers(std::string_view text)
{
    NumberRewrite out;
    out.text.reserve(text.size() + 32);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        char const c = text[i];
        if (c == '"') {
            // Skip the string, escapes included.
            ++i;
            // A backslash takes the next character with it, so \" does not end the string. An
            // unfinished string may carry i past the end, which the loop conditions allow for.
            while (i < text.size() && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            ++i;
            continue;
        }
        if (c != '-' && !is_digit(c)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        // Takes malformed runs such as "1-2" whole, so that no valid-looking part of them is
        // rewritten.
        while (end < text.size()
               && (is_digit(text[end]) || text[end] == '-' || text[end] == '+' || text[end] == '.' || text[end] == 'e'
                   || text[end] == 'E'))
            ++end;
        std::string_view const literal = text.substr(i, end - i);
        std::size_t const start = i;
        i = end;
        bool integer = false;
        if (!is_json_number(literal, integer))
            continue;
        if (integer && fits_64_bits(literal))
            continue;
        double value = 0;
        auto const [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        bool overflow = false;
        if (ec == std::errc::result_out_of_range) {
            if (!is_too_large(literal))
                continue;  // too small: the parser reads it as zero
            overflow = true;
        } else if (!integer) {
            // Integers beyond 64 bits that a double can still approximate go on from here, with
            // `value` already the nearest double.
            continue;  // an ordinary double
        }
        if (overflow) {
            // from_chars gives no usable value when out of range, so the limit of the literal's
            // sign stands in.
            value = literal.front() == '-' ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
        }
        char buffer[40];
        // The scientific form keeps an exponent in the text, so the parser reads a double and not
        // an integer again: 18446744073709551616 becomes 1.8446744073709552e+19. The text reads
        // back as exactly `value`, which lets decoders find the record by comparing doubles.
        auto const written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        out.text.append(text.substr(copied, start - copied));
        out.text.append(buffer, written.ptr);
        copied = end;
        // An integer too large even for double, such as one of 400 digits, is recorded as not an
        // integer.
        out.numbers.push_back(RewrittenNumber{value, std::string(literal), !overflow});
    }
    if (out.numbers.empty())
        return std::nullopt;
    out.text.append(text.substr(copied));
    return out;
}

}  // namespace bkf::json
