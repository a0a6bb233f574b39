/*
 * Strips a header value down to its digits and converts them: "\t+120 " gives 120. Each step
 * narrows what the next one sees, so "+" alone ends up empty and "+ 5" fails on the space.
 */
#include "core/api/RetryAfter.h"

#include <charconv>

namespace bkf {

std::optional<std::uint64_t> parse_retry_after(std::string_view value)
{
    for (char c : value) {
        auto const u = static_cast<unsigned char>(c);
        if (!(u == ' ' || u == '\t' || (u > 0x20 && u < 0x7F)))
            return std::nullopt;
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (!value.empty() && value.front() == '+')
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    for (char c : value)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::uint64_t out = 0;
    auto const [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    // 2^64 and above fail here with result_out_of_range instead of wrapping.
    if (ec != std::errc{} || ptr != value.data() + value.size())
        return std::nullopt;
    return out;
}

}  // namespace bkf
