#include "core/catalogue/ListPageMemo.h"

#include <gtest/gtest.h>

using namespace bkf;

namespace {

ServerListPage page_of(std::string servers, std::uint32_t filtered)
{
    ServerListPage page;
    page.servers.text = std::move(servers);
    page.filteredOut = filtered;
    return page;
}

}  // namespace

// A page is found again only for its own body, while the cache keeps that body, and for the
// same player floor; the newest few are kept.
TEST(ListPageMemo, FindsAPageOnlyForItsOwnLiveBodyAndFloor)
{
    ListPageMemo memo;
    auto body = std::make_shared<std::string const>("{}");
    memo.keep(body, 5, page_of("[1]", 2));
    auto found = memo.find(body, 5);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->servers.text, "[1]");
    EXPECT_EQ(found->filteredOut, 2u);
    EXPECT_EQ(memo.find(body, 6), nullptr);
    // The same text in another body is another answer of the service.
    EXPECT_EQ(memo.find(std::make_shared<std::string const>("{}"), 5), nullptr);

    // Once the cache lets the body go, its page is never found, not even by a body made later
    // at the same address.
    std::string const* old_address = body.get();
    body.reset();
    for (int i = 0; i < 100; ++i) {
        auto later = std::make_shared<std::string const>("{}");
        if (later.get() == old_address) {
            EXPECT_EQ(memo.find(later, 5), nullptr);
            break;
        }
    }

    std::vector<SharedBody> bodies;
    for (std::size_t i = 0; i < ListPageMemo::kKept + 3; ++i) {
        bodies.push_back(std::make_shared<std::string const>("{}"));
        memo.keep(bodies.back(), 0, page_of("[" + std::to_string(i) + "]", 0));
    }
    EXPECT_EQ(memo.find(bodies.front(), 0), nullptr);
    EXPECT_EQ(memo.find(bodies.back(), 0)->servers.text, "[" + std::to_string(ListPageMemo::kKept + 2) + "]");
}
