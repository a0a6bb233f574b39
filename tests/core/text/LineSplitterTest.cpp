#include "core/text/LineSplitter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bkf::text;

namespace {

// Feeds the pieces in turn and returns every line, "<too long>" for one over the bound.
std::vector<std::string> split(std::vector<std::string> const& pieces, std::size_t max_bytes)
{
    LineSplitter splitter(max_bytes);
    std::vector<std::string> out;
    auto drain = [&] {
        while (auto line = splitter.next())
            out.push_back(line->too_long ? "<too long>" : line->text);
    };
    for (auto const& piece : pieces) {
        splitter.feed(piece);
        drain();
    }
    splitter.finish();
    drain();
    return out;
}

}  // namespace

TEST(LineSplitter, CutsLinesWhereverThePiecesEnd)
{
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    Case const cases[] = {
        {{"a\nb\n"}, {"a", "b"}},
        {{"a", "b\nc", "d\n"}, {"ab", "cd"}},
        {{"last"}, {"last"}},
        {{"\n\n"}, {"", ""}},
        {{""}, {}},
        // Exactly the bound passes; one byte more does not, and the next line is whole again.
        {{"12345\n123456\nok\n"}, {"12345", "<too long>", "ok"}},
        {{"123", "456", "789\n", "ok"}, {"<too long>", "ok"}},
        {{"1234567"}, {"<too long>"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(split(c.pieces, 5), c.lines) << ::testing::PrintToString(c.pieces);
}
