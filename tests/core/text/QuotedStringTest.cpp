#include "core/text/QuotedString.h"
#include "core/text/Utf8.h"

#include <gtest/gtest.h>

using namespace bkf::text;

TEST(QuotedString, EscapesLikeAStringLiteral)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    Case const cases[] = {
        {"nope", R"("nope")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\t\r\n", R"("\t\r\n")"},
        {std::string("x\0y", 3), R"("x\0y")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {" {x} ", R"(" {x} ")"},
        {"Dokumente \xc3\xa9\xe6\x97\xa5", "\"Dokumente \xc3\xa9\xe6\x97\xa5\""},  // printable non-ASCII kept
        {"e\xcc\x81", R"("e\u{301}")"},  // combining acute accent
        {"\xc2\xa0\xe2\x80\x8b", R"("\u{a0}\u{200b}")"},  // no-break space, zero-width space
        {"\xef\xbf\xbf", R"("\u{ffff}")"},  // noncharacter
        {"\xff", "\"\xef\xbf\xbd\""},  // invalid byte shown as U+FFFD
    };
    for (auto const& c : cases)
        EXPECT_EQ(quote_for_message(c.input), c.expected) << c.input;
}

TEST(Utf8, SanitizeReplacesMaximalSubparts)
{
    EXPECT_EQ(sanitize_utf8("ok"), "ok");
    EXPECT_EQ(sanitize_utf8("a\xff"
                            "b"),
              "a\xef\xbf\xbd"
              "b");
    // A truncated three-byte sequence is one replacement, then the next character.
    EXPECT_EQ(sanitize_utf8("\xe6\x97"
                            "x"),
              "\xef\xbf\xbd"
              "x");
    // Surrogates encoded in UTF-8 are ill-formed.
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
    EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80"));
}

TEST(Utf8, TrimsUnicodeWhiteSpace)
{
    // Found by fuzzing: a truncated sequence at the end made trimming read past the text.
    EXPECT_EQ(trim_unicode("\xe2"), "\xe2");
    EXPECT_EQ(trim_unicode(" \xf0\x9f"), "\xf0\x9f");
    EXPECT_EQ(trim_unicode("\xe3\x80\x80 x y\t\n"), "x y");
    EXPECT_EQ(trim_unicode("   "), "");
    EXPECT_EQ(trim_unicode_end("ab\xc2\xa0"), "ab");
}
