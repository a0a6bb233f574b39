#include "core/json/ShortestDouble.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace bkf::json {

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
constexpr int kMaxDecimals = 7;
// Below this every integer is a double and the spacing of doubles is far finer than one unit
// in the last decimal place, so a decimal found here is the only one of its length.
constexpr double kDigitsLimit = 1e15;

int digit_count(std::uint64_t n)
{
    int count = 1;
    while (n >= 10)
        n /= 10, ++count;
    return count;
}

char* write_digits(char* out, std::uint64_t n, int count)
{
    for (int i = count - 1; i >= 0; --i, n /= 10)
        out[i] = static_cast<char>('0' + n % 10);
    return out + count;
}

// Replies carry many doubles with a few decimals (scores, ages in seconds). Those are written
// here without the general algorithm; anything else returns nullptr.
char* write_few_decimals(char* out, double value)
{
    double const magnitude = std::fabs(value);
    if (!(magnitude >= 1e-7 && magnitude < kDigitsLimit))
        return nullptr;
    for (int k = 0; k <= kMaxDecimals; ++k) {
        double const scaled = magnitude * kPowersOfTen[k];
        if (scaled >= kDigitsLimit)
            return nullptr;
        // Below 1e15 the conversion is exact for whole numbers; this avoids a call to floor.
        auto n = static_cast<std::uint64_t>(scaled);
        if (static_cast<double>(n) != scaled)
            continue;
        // n / 10^k is exact in its parts and correctly rounded, so equality means the decimal
        // n·10^-k reads back as `magnitude`.
        if (static_cast<double>(n) / kPowersOfTen[k] != magnitude)
            continue;
        // A rounded product can pass with trailing zeros (0.57 × 100 is not 57, but × 1000 is
        // 570); the same decimal without them is the shortest one.
        while (k > 0 && n % 10 == 0)
            n /= 10, --k;

        int const digits = digit_count(n);
        int significant = digits;
        for (std::uint64_t rest = n; rest % 10 == 0; rest /= 10)
            --significant;
        int const fixed_length = k == 0 ? digits : (digits > k ? digits + 1 : k + 2);
        int const scientific_length = significant + (significant > 1 ? 1 : 0) + 4;
        // std::to_chars prefers the fixed form on a tie and otherwise the shorter one.
        if (fixed_length > scientific_length)
            return nullptr;

        if (value < 0)
            *out++ = '-';
        if (k == 0)
            return write_digits(out, n, digits);
        if (digits > k) {
            auto const scale = static_cast<std::uint64_t>(kPowersOfTen[k]);
            out = write_digits(out, n / scale, digits - k);
            *out++ = '.';
            return write_digits(out, n % scale, k);
        }
        *out++ = '0';
        *out++ = '.';
        for (int i = digits; i < k; ++i)
            *out++ = '0';
        return write_digits(out, n, digits);
    }
    return nullptr;
}

}  // namespace

char* write_shortest_double(char* out, double value)
{
    if (char* end = write_few_decimals(out, value))
        return end;
    return std::to_chars(out, out + kShortestDoubleRoom, value).ptr;
}

}  // namespace bkf::json
