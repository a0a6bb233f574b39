/*
 * Checks that bytes in a named character set come out as the right UTF-8, for single-byte,
 * multi-byte and UTF-16 sets.
 */
#include "platform/Charset.h"

#include <gtest/gtest.h>

using namespace bkf;

// The character sets services are seen to send, by the system's own converters.
TEST(Charset, ConvertsTheSetsServicesSend)
{
    struct Case {
        char const* charset;
        std::string bytes;
        std::string utf8;
    };
    // The UTF-16 rows contain zero bytes, so their strings are built with an explicit length.
    // Plain "utf-16" takes its byte order from the mark at the start, which does not appear in the
    // result.
    Case const cases[] = {
        {"windows-1252", "\x80 caf\xE9", "\xE2\x82\xAC caf\xC3\xA9"},
        {"Windows-1251", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"koi8-r", "\xF0\xD2\xC9", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"iso-8859-2", "\xB1", "\xC4\x85"},
        {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
        {"shift_jis", "\x82\xA0", "\xE3\x81\x82"},
        {"gbk", "\xC4\xE3", "\xE4\xBD\xA0"},
        {"euc-kr", "\xC7\xD1", "\xED\x95\x9C"},
        {"utf-16le", std::string("A\0\xAC\x20", 4), "A\xE2\x82\xAC"},
        {"utf-16be", std::string("\0A\x20\xAC", 4), "A\xE2\x82\xAC"},
        {"utf-16",
         std::string("\xFF\xFE"
                     "A\0",
                     4),
         "A"},
        {"utf-16", std::string("\xFE\xFF\0A", 4), "A"},
    };
    for (auto const& c : cases) {
        auto converted = platform::convert_to_utf8(c.bytes, c.charset);
        ASSERT_TRUE(converted) << c.charset;
        EXPECT_EQ(*converted, c.utf8) << c.charset;
    }
    // An unknown set is a failure; the bytes are not passed through unchanged.
    EXPECT_FALSE(platform::convert_to_utf8("x", "no-such-charset"));
}
