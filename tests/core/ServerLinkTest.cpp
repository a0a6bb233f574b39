#include "core/ServerLink.h"
#include "core/text/Utf8.h"

#include <gtest/gtest.h>

using namespace bkf;

namespace {

// Gives one string for both outcomes, so a link that is wrongly accepted shows up as "accepted" in
// the comparison.
std::string error_of(std::expected<std::string, std::string> const& result) { return result ? "accepted" : result.error(); }

}  // namespace

TEST(ServerLink, LinksNameServersThroughTheServerIdRule)
{
    constexpr std::string_view id = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    EXPECT_EQ(server_link(id), "brackenfield://server/3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    // Scheme and UUID may be in any letter case and one closing slash is dropped, but the returned
    // id is in normal form.
    std::pair<std::string, std::string> const good[] = {
        {"brackenfield://server/3f2504e0-4f89-11d3-9a0c-0305e82c3301", std::string(id)},
        {"BrackenField://server/3F2504E0-4F89-11D3-9A0C-0305E82C3301/", std::string(id)},
        {"brackenfield://server/bm_123", "bm_123"},
    };
    for (auto const& [link, expected] : good)
        EXPECT_EQ(server_id_from_link(link).value_or("refused"), expected) << link;
    std::pair<std::string, std::string> const bad[] = {
        {"brackenfield://server/",
         R"(This link does not open a server: brackenfield://server/ (not a valid Arma Reforger server id (expected a UUID, got "")).)"},
        {"brackenfield://server/bm_1?x=1",
         R"(This link does not open a server: brackenfield://server/bm_1?x=1 (not a valid Arma Reforger server id (expected a UUID, got "bm_1?x=1")).)"},
        {"brackenfield://server/bm_1/extra",
         R"(This link does not open a server: brackenfield://server/bm_1/extra (not a valid Arma Reforger server id (expected a UUID, got "bm_1/extra")).)"},
        {"brackenfield://servers/bm_1",
         "This link does not open a server: brackenfield://servers/bm_1 (expected brackenfield://server/<server id>)."},
        {"https://server/bm_1",
         "This link does not open a server: https://server/bm_1 (expected brackenfield://server/<server id>)."},
        {"brackenfield:", "This link does not open a server: brackenfield: (expected brackenfield://server/<server id>)."},
    };
    for (auto const& [link, message] : bad)
        EXPECT_EQ(error_of(server_id_from_link(link)), message) << link;
    // A very long link is shown cut short.
    EXPECT_LT(server_id_from_link("brackenfield://server/" + std::string(5000, 'a')).error().size(), 400u);
}

TEST(ServerLink, RefusedLinksAreShownAsValidTextWithoutControls)
{
    // The cut falls inside a two-byte character: the message stays valid UTF-8 and ends at the
    // last whole one.
    std::string accented = "brackenfield://servers/" + std::string(96, 'a');
    for (int i = 0; i < 10; ++i)
        accented += "\xC3\xA9";
    std::string const refused = server_id_from_link(accented).error();
    EXPECT_TRUE(text::is_valid_utf8(refused)) << refused;
    EXPECT_NE(refused.find("aaa\xE2\x80\xA6 (expected"), std::string::npos) << refused;

    // Escape, bell and line breaks in a link never reach a terminal as they are.
    std::string const hostile = server_id_from_link("brackenfield://x/\x1b[2J\x07\nforged line\r").error();
    EXPECT_EQ(
        hostile,
        R"(This link does not open a server: brackenfield://x/\u{1b}[2J\u{7}\u{a}forged line\u{d} (expected brackenfield://server/<server id>).)");
    auto const by_flag = server_from_arguments(std::vector<std::string>{"--server", "bm_\x1b]0;x\x07"});
    EXPECT_EQ(by_flag->error(),
              R"(This is not a server: not a valid Arma Reforger server id (expected a UUID, got "bm_\u{1b}]0;x\u{7}").)");
}

TEST(ServerLink, CommandLinesAskForAServerByFlagOrLink)
{
    using Arguments = std::vector<std::string>;
    // The result has two layers: an empty optional means that no server was asked for, while an
    // error inside it means that one was asked for and refused. Arguments that do not concern a
    // server are passed over.
    EXPECT_FALSE(server_from_arguments(Arguments{}).has_value());
    EXPECT_FALSE(server_from_arguments(Arguments{"--automation"}).has_value());
    EXPECT_EQ(server_from_arguments(Arguments{"--server", "bm_7"})->value_or(""), "bm_7");
    EXPECT_EQ(server_from_arguments(Arguments{"--automation", "brackenfield://server/bm_7"})->value_or(""), "bm_7");
    EXPECT_EQ(error_of(*server_from_arguments(Arguments{"--server", "nope"})),
              R"(This is not a server: not a valid Arma Reforger server id (expected a UUID, got "nope").)");
    // A flag without a value is an error and not "no server asked for".
    EXPECT_EQ(error_of(*server_from_arguments(Arguments{"--server"})), "--server needs a server id.");
}
