/*
 * Checks that IP literals survive parsing and formatting unchanged, that near misses are refused,
 * and that localhost resolves to a loopback address.
 */
#include "platform/Resolver.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace bkf;

TEST(Resolver, ReadsAndWritesAddressLiterals)
{
    // Each is already in its shortest form, since the formatted text must equal it exactly.
    for (char const* literal : {"127.0.0.1", "10.1.2.3", "::1", "2001:db8::8a2e:370:7334", "fe80::1"}) {
        auto parsed = platform::parse_ip_literal(literal);
        ASSERT_TRUE(parsed) << literal;
        EXPECT_EQ(platform::format_ip(*parsed), literal);
    }
    EXPECT_TRUE(platform::parse_ip_literal("127.0.0.1")->is_v4());
    EXPECT_FALSE(platform::parse_ip_literal("::1")->is_v4());
    // The explicit length 11 keeps the NUL and the x after the nine address characters; C string
    // handling would stop at the NUL and see a valid address.
    for (std::string const& literal : std::vector<std::string>{"", "[::1]", "127.0.0.1:80", "256.0.0.1", "fe80::1%eth0",
                                                               "localhost", " 127.0.0.1", std::string("127.0.0.1\0x", 11)})
        EXPECT_FALSE(platform::parse_ip_literal(literal)) << literal;
}

// The machine's own name, answered from its hosts file: nothing leaves the machine.
TEST(Resolver, LooksUpTheMachinesOwnName)
{
    auto found = platform::resolve_host("localhost");
    ASSERT_TRUE(found) << found.error().text();
    auto const loopback = [](platform::IpAddress const& a) {
        auto const text = platform::format_ip(a);
        return text == "::1" || text.starts_with("127.");
    };
    EXPECT_TRUE(std::ranges::any_of(*found, loopback));
    // Ten characters with a NUL inside, which must not be looked up as the shorter name local.
    EXPECT_FALSE(platform::resolve_host(std::string("local\0host", 10)));
}
