#include "core/json/JsonWriter.h"
#include "core/json/Record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

using namespace bkf::json;

TEST(JsonWriter, CompactAndPrettyLayouts)
{
    auto write = [](Layout layout) {
        JsonWriter w(layout);
        w.begin_object();
        w.key("a");
        w.number(std::uint64_t{1});
        w.key("list");
        w.begin_array();
        w.end_array();
        w.key("obj");
        w.begin_object();
        w.key("s");
        w.string("x\"\n\x01\xc3\xa9");
        w.end_object();
        w.key("arr");
        w.begin_array();
        w.boolean(true);
        w.null();
        w.end_array();
        w.end_object();
        return std::move(w).take();
    };
    EXPECT_EQ(write(Layout::Compact),
              R"({"a":1,"list":[],"obj":{"s":"x\"\n\u0001)"
              "\xc3\xa9"
              R"("},"arr":[true,null]})");
    EXPECT_EQ(write(Layout::Pretty),
              "{\n  \"a\": 1,\n  \"list\": [],\n  \"obj\": {\n    \"s\": \"x\\\"\\n\\u0001\xc3\xa9\"\n  },\n"
              "  \"arr\": [\n    true,\n    null\n  ]\n}");
}

TEST(JsonWriter, DoublesRoundTripAndNonFiniteIsNull)
{
    auto one = [](double d) {
        JsonWriter w;
        w.number(d);
        return std::move(w).take();
    };
    EXPECT_EQ(one(0.1), "0.1");
    EXPECT_EQ(one(12.0), "12");
    EXPECT_EQ(one(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(one(std::numeric_limits<double>::infinity()), "null");
    double const tricky = 0.30000000000000004;
    EXPECT_EQ(std::stod(one(tricky)), tricky);
}

// Strings are scanned sixteen, eight and one byte at a time; a character that needs escaping
// is found at every offset of each stride, next to multi-byte UTF-8.
TEST(JsonWriter, EscapesAtEveryOffset)
{
    auto slow = [](std::string_view text) {
        std::string out = "\"";
        for (unsigned char c : text) {
            char buf[8];
            if (c == '"' || c == '\\')
                out += {'\\', static_cast<char>(c)};
            else if (c == '\n')
                out += "\\n";
            else if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\b' && c != '\f')
                out.append(buf, std::snprintf(buf, sizeof buf, "\\u%04x", c));
            else if (c == '\r' || c == '\t' || c == '\b' || c == '\f')
                out += c == '\r' ? "\\r" : c == '\t' ? "\\t" : c == '\b' ? "\\b" : "\\f";
            else
                out += static_cast<char>(c);
        }
        return out + "\"";
    };
    std::string const base = "Brackenfield \xc3\xa9\xe2\x82\xac community server name with padding";
    for (char special : {'"', '\\', '\n', '\x01', '\x1f', '\t', '\x7f'}) {
        for (std::size_t at = 0; at <= base.size(); ++at) {
            for (std::size_t length : {at, base.size()}) {
                std::string text = base.substr(0, length);
                text.insert(std::min(at, text.size()), 1, special);
                ASSERT_EQ(to_json_string(text), slow(text)) << at;
                JsonWriter w;
                w.string(text);
                ASSERT_EQ(std::move(w).take(), slow(text)) << at;
            }
        }
    }
}

// The public JSON test suite: every "y_" document parses, every "n_" document is refused,
// and the implementation-defined "i_" documents never crash.
// Keys that come from outside (the service's ping site ids) are escaped like any string; the
// program's own keys are written as they are.
TEST(JsonWriter, KeyedValuesEscapeTheirKeys)
{
    KeyedValues<std::uint32_t> const values{{{"eu\"west", 1}, {"line\nfeed", 2}, {"plain", 3}}};
    std::string const compact = encode_json(values);
    EXPECT_EQ(compact, R"({"eu\"west":1,"line\nfeed":2,"plain":3})");
    ASSERT_TRUE(parse(compact).has_value());
    std::string const pretty = encode_json(values, Layout::Pretty);
    EXPECT_EQ(pretty, "{\n  \"eu\\\"west\": 1,\n  \"line\\nfeed\": 2,\n  \"plain\": 3\n}");
}

TEST(JsonParse, PublicTestSuite)
{
    std::filesystem::path const folder = std::filesystem::path(BKF_JSON_TEST_SUITE) / "test_parsing";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "JSONTestSuite not found at " << folder;
    int checked = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::string const name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string const text = buffer.str();
        auto const parsed = parse(text);
        // Text with room for the parser past its end is read where it lies, with the same verdict.
        std::string padded = text;
        reserve_parse_padding(padded);
        EXPECT_EQ(parse_in_place(padded).has_value(), parsed.has_value()) << name;
        if (name.starts_with("y_")) {
            EXPECT_TRUE(parsed.has_value()) << name;
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(parsed.has_value()) << name;
        }
        ++checked;
    }
    EXPECT_GT(checked, 300);
}

// Each thread's parser, and the literals it rewrote, go when the thread ends: with MinGW's
// emulated thread-local storage a thread_local parser crashed threads as they ended.
TEST(JsonParse, ThreadsThatParseEndCleanly)
{
    for (int round = 0; round < 10; ++round) {
        std::vector<std::thread> threads;
        std::atomic<int> parsed = 0;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&parsed, t] {
                auto const text = "{\"n\":" + std::to_string(t) + ",\"big\":123456789012345678901234567890}";
                auto root = parse(text);
                if (root && describe((*root)["big"].value()).starts_with("integer"))
                    ++parsed;
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(parsed, 8) << "round " << round;
    }
}
