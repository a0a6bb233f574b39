/*
 * Pins which texts count as a server id and how a refusal reads. An id is either a UUID, which is
 * returned in lower case, or a lower-case word, an underscore and digits, which is returned as it
 * is. A refusal keeps the received text unchanged and quotes it in the message.
 */
#include "core/ServerId.h"

#include <gtest/gtest.h>

using bkf::parse_server_id;

TEST(ServerId, AcceptsAndNormalises)
{
    struct Case {
        std::string input;
        std::string normalised;
    };
    // The last id sits on both limits: 16 letters and 24 digits.
    Case const cases[] = {
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
        {"bm_12345", "bm_12345"},
        {"abcdefghijklmnop_123456789012345678901234", "abcdefghijklmnop_123456789012345678901234"},
    };
    for (auto const& c : cases) {
        auto r = parse_server_id(c.input);
        ASSERT_TRUE(r.has_value()) << c.input;
        EXPECT_EQ(*r, c.normalised);
    }
}

TEST(ServerId, RejectsWithQuotedText)
{
    struct Case {
        std::string input;
        std::string shown;
    };
    // Nothing is trimmed or repaired: spaces or braces around a UUID are refused. 17 letters or 25
    // digits are one too many, and at least one of each is needed.
    Case const cases[] = {
        {"nope", R"("nope")"},
        {"", R"("")"},
        {" 3f2504e0-4f89-11d3-9a0c-0305e82c3301 ", R"(" 3f2504e0-4f89-11d3-9a0c-0305e82c3301 ")"},
        {"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", R"("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}")"},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301-1234", R"("3f2504e0-4f89-11d3-9a0c-0305e82c3301-1234")"},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c330g", R"("3f2504e0-4f89-11d3-9a0c-0305e82c330g")"},
        {"BM_12345", R"("BM_12345")"},
        {"abcdefghijklmnopq_1", R"("abcdefghijklmnopq_1")"},
        {"bm_1234567890123456789012345", R"("bm_1234567890123456789012345")"},
        {"bm_", R"("bm_")"},
        {"bm_12_3", R"("bm_12_3")"},
        {"_123", R"("_123")"},
        {"a\"b", R"("a\"b")"},
    };
    for (auto const& c : cases) {
        auto r = parse_server_id(c.input);
        ASSERT_FALSE(r.has_value()) << c.input;
        // The stored text is the raw input; only the message escapes it, so a"b appears as "a\"b".
        EXPECT_EQ(r.error().received, c.input);
        EXPECT_EQ(r.error().text(), "not a valid Arma Reforger server id (expected a UUID, got " + c.shown + ")");
    }
}
