/*
 * Recognises server ids by their form alone and brings accepted ones to lower case, so that two
 * spellings of one UUID compare equal. A refused text travels back inside the rejection, which
 * quotes it when the message is built.
 */
#include "core/ServerId.h"

#include "core/text/QuotedString.h"
#include "core/text/Utf8.h"

#include <algorithm>
#include <array>

namespace bkf {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_uuid(std::string_view s)
{
    static constexpr std::array<std::size_t, 5> lengths = {8, 4, 4, 4, 12};
    std::size_t part = 0;
    std::size_t run = 0;
    for (char c : s) {
        if (c == '-') {
            // The part test comes first because it also guards the index: a fifth dash is refused
            // before lengths is read past its end. Comparing run here refuses a group that is too
            // short or too long.
            if (part >= 4 || run != lengths[part])
                return false;
            ++part;
            run = 0;
        } else if (is_hex(c)) {
            ++run;
        } else {
            return false;
        }
    }
    return part == 4 && run == lengths[4];
}

bool is_prefixed_number(std::string_view s)
{
    // Splits at the first underscore; a second one falls among the digits and fails there, as in
    // "ab_1_2".
    auto const underscore = s.find('_');
    if (underscore == std::string_view::npos)
        return false;
    auto const prefix = s.substr(0, underscore);
    auto const digits = s.substr(underscore + 1);
    return !prefix.empty() && prefix.size() <= 16 && !digits.empty() && digits.size() <= 24
        && std::ranges::all_of(prefix, [](char c) { return c >= 'a' && c <= 'z'; })
        && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string ServerIdRejection::text() const
{
    return "not a valid Arma Reforger server id (expected a UUID, got " + text::quote_for_message(received) + ")";
}

std::expected<std::string, ServerIdRejection> parse_server_id(std::string_view text)
{
    if (is_uuid(text) || is_prefixed_number(text))
        return text::ascii_lower(text);
    return std::unexpected(ServerIdRejection{std::string(text)});
}

bool is_valid_server_id(std::string_view text) { return parse_server_id(text).has_value(); }

}  // namespace bkf
