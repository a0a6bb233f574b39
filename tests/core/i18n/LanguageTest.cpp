/*
 * Checks how locale names from the desktop map to the shipped language tags, and, where BKF_PO_DIR
 * is defined, that the build's catalogue list agrees with the tags in the code.
 */
#include "core/i18n/Language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace bkf {
namespace {

TEST(Language, TheDesktopsFirstServedLanguageWinsByWholeNameThenByLanguage)
{
    struct Case {
        std::vector<std::string> names;
        std::string_view expected;
    };
    // Names are tried in order. Encoding and "@" suffixes are ignored, so "fr_BE@euro" gives fr
    // once nl_NL has found nothing. Another region of a shipped language will do: pt_PT gives
    // pt-BR. Empty names are passed over, and English is the last resort.
    std::vector<Case> const cases = {
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, "de"},
        {{"de_AT"}, "de"},
        {{"pt_BR.UTF-8"}, "pt-BR"},
        {{"pt_PT"}, "pt-BR"},
        {{"nl_NL", "fr_BE@euro", "C"}, "fr"},
        {{"sr@latin", "cs_CZ"}, "cs"},
        {{"C", "POSIX"}, "en"},
        {{}, "en"},
        {{"ja_JP.UTF-8", "en_GB"}, "en"},
        {{"", ".UTF-8", "ru"}, "ru"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(best_shipped_language(c.names), c.expected) << (c.names.empty() ? "(none)" : c.names.front());
}

TEST(Language, ShippedTagsAreFoundWithoutRegardToCaseOrSeparator)
{
    EXPECT_EQ(shipped_language("PT_br"), "pt-BR");
    EXPECT_EQ(shipped_language("pl"), "pl");
    // No fallback by language here, unlike best_shipped_language: a bare "pt" is not a shipped
    // tag.
    EXPECT_FALSE(shipped_language("pt"));
    EXPECT_FALSE(shipped_language("../en"));
    EXPECT_FALSE(shipped_language(""));
    EXPECT_EQ(gettext_language("pt-BR"), "pt_BR");
}

}  // namespace
}  // namespace bkf

#ifdef BKF_PO_DIR
// The native texts' catalogues (po/LINGUAS) are the shipped languages but English, in
// gettext's form: the list is declared once, here in the code, and the build's list follows.
TEST(Language, TheNativeCataloguesAreTheShippedLanguages)
{
    std::ifstream linguas(BKF_PO_DIR "/LINGUAS");
    ASSERT_TRUE(linguas.good());
    std::vector<std::string> listed;
    // Each word counts as a tag, so a comment in LINGUAS would fail the comparison.
    for (std::string tag; linguas >> tag;)
        listed.push_back(tag);
    std::vector<std::string> shipped;
    for (auto const tag : bkf::kShippedLanguages)
        if (tag != "en")
            shipped.push_back(bkf::gettext_language(tag));
    // Sorted because only the contents must agree, not the order.
    std::ranges::sort(listed);
    std::ranges::sort(shipped);
    EXPECT_EQ(listed, shipped);
}
#endif
