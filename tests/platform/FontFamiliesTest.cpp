/*
 * Checks the CSS rule built from font stacks against a pretend set of installed families, then
 * checks the real lookup against the fonts of the machine the tests run on.
 */
#include "platform/FontFamilies.h"

#include <gtest/gtest.h>

#include <set>

using namespace bkf::platform;

TEST(FontFamilies, StacksKeepOnlyInstalledFamiliesInOrder)
{
    std::vector<FontStack> const stacks = {
        {"--native-sans", {"Arial Narrow", "Roboto Condensed", "Segoe UI"}, "system-ui, sans-serif"},
        {"--native-mono", {"Consolas", "Odd \"Quoted\\Name\"\nFace"}, "monospace"},
    };
    struct Case {
        std::set<std::string> installed;
        char const* style;
    };
    // In the second case Arial Narrow drops out, the other two keep the stack's order, and the
    // fallback list still comes last, without quotes.
    Case const cases[] = {
        {{}, R"(:root{--native-sans:system-ui, sans-serif;--native-mono:monospace;})"},
        {{"Segoe UI", "Roboto Condensed"},
         R"(:root{--native-sans:"Roboto Condensed","Segoe UI",system-ui, sans-serif;--native-mono:monospace;})"},
        // Quotes, backslashes and line breaks are escaped, so a name cannot end the declaration.
        {{"Odd \"Quoted\\Name\"\nFace"},
         R"(:root{--native-sans:system-ui, sans-serif;--native-mono:"Odd \"Quoted\\Name\"\a Face",monospace;})"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(font_stack_style(stacks, [&](std::string const& family) { return c.installed.contains(family); }), c.style);
    // With no stacks the rule is still complete, just empty.
    EXPECT_EQ(font_stack_style({}, [](std::string const&) { return true; }), ":root{}");
}

TEST(FontFamilies, SystemMatchingTellsInstalledFromFallback)
{
    // DejaVu comes with the font configuration on every machine this is built on.
    EXPECT_TRUE(font_family_installed("DejaVu Sans"));
    EXPECT_TRUE(font_family_installed("dejavu sans mono"));
    // Font matching answers an unknown name with a substitute, so getting a font back must not
    // count as installed.
    EXPECT_FALSE(font_family_installed("Brackenfield No Such Family"));
    EXPECT_FALSE(font_family_installed(""));
}
