/*
 * Compares write_shortest_double byte for byte with std::to_chars, which gives the shortest text
 * that reads back as the same double. Both results are turned into strings, so a wrong length
 * fails as surely as a wrong digit. One test walks a fixed list with both signs, the other
 * pseudo-random values.
 */
#include "core/json/ShortestDouble.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

using bkf::json::kShortestDoubleRoom;
using bkf::json::write_shortest_double;

namespace {

std::string ours(double value)
{
    char buf[kShortestDoubleRoom];
    return std::string(buf, write_shortest_double(buf, value));
}

std::string reference(double value)
{
    // The plain overload needs at most 24 characters, as for -2.2250738585072014e-308, so the
    // returned error code can go unread.
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

}  // namespace

// The short path for few decimals must agree with the general algorithm to the byte,
// including where the scientific form is shorter and where a product rounds.
TEST(ShortestDouble, AgreesWithToCharsOnEdgeCases)
{
    double const cases[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        12.0,
        81.5,
        71.25,
        98.5,
        0.93,
        0.1,
        0.2,
        0.3,
        0.30000000000000004,
        1.0 / 3.0,
        1200.0,
        10000.0,
        100000.0,
        123456.0,
        1e6,
        1.5e6,
        0.001,
        0.0001,
        0.00012,
        1e-7,
        1.5e-7,
        9.999999e-8,
        999999999999999.0,
        1e15,
        1e15 + 1,
        123456789012.345,
        4503599627370495.5,
        9007199254740993.0,
        2.5e-5,
        0.015625,
        1.7976931348623157e308,
        5e-324,
        2.2250738585072014e-308,
        0.1 + 0.2,
        100.01,
        33.3333333,
        12.5,
        1.05,
        2.675,
        1e-5,
        1e21,
        1e22,
        1e23,
        6.02214076e23,
        0.57,
        0.29,
        5.7e-6,
    };
    for (double value : cases) {
        EXPECT_EQ(ours(value), reference(value)) << reference(value);
        // Negating covers the sign for the whole list; 0.0 becomes -0.0, which must keep its
        // minus.
        EXPECT_EQ(ours(-value), reference(-value)) << reference(-value);
    }
}

TEST(ShortestDouble, AgreesWithToCharsOnGeneratedValues)
{
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 200000; ++i) {
        // Decimals of up to nine places over many magnitudes, and arbitrary bit patterns.
        double const decimal = static_cast<double>(random() % 100000000000ull) / std::pow(10.0, static_cast<int>(random() % 10));
        double const bits = std::bit_cast<double>(random());
        for (double value : {decimal, bits}) {
            // A random pattern whose exponent bits are all set is an infinity or a NaN; JSON has
            // no number for these, and JsonWriter writes null instead.
            if (!std::isfinite(value))
                continue;
            // Stops at the first mismatch instead of reporting up to 400000 of them.
            ASSERT_EQ(ours(value), reference(value)) << reference(value);
        }
    }
}
