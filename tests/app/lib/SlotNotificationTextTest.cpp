/*
 * Checks the title, body and button text of the free-slot notification, first in English with no
 * catalogue bound, then in German. The German half compiles the translators' file with msgfmt into
 * a temporary folder and points gettext at it, so the msgfmt program must be on the path.
 */
#include "app/lib/SlotNotificationText.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace bkf {
namespace {

TEST(SlotNotificationText, SpeaksTheLanguageOfItsCatalogueAndTakesTheNameAsText)
{
    // English without a catalogue; a name with format directives is only text.
    auto const english = slot_notification_text("Wolves %s %n 100%", 63, 64);
    EXPECT_EQ(english.title, "A slot is free on Wolves %s %n 100%");
    EXPECT_EQ(english.body, "63 of 64 players. Join before it fills up.");
    EXPECT_EQ(english.join, "Join");

    // The German catalogue, compiled from the translators' file, for a language asked for.
    test::TempDir dir;
    auto const folder = dir.path() / "de" / "LC_MESSAGES";
    std::filesystem::create_directories(folder);
    std::string const command = "msgfmt -o '" + (folder / "brackenfield-launcher.mo").string() + "' '" BKF_PO_DIR "/de.po'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // GNU gettext ignores LANGUAGE while the message locale is plain C, so another locale is set
    // first.
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    setenv("LANGUAGE", "de", 1);
    bindtextdomain("brackenfield-launcher", dir.path().c_str());
    bind_textdomain_codeset("brackenfield-launcher", "UTF-8");
    textdomain("brackenfield-launcher");
    auto const german = slot_notification_text("Wölfe %s", 63, 64);
    EXPECT_EQ(german.title, "Auf Wölfe %s ist ein Platz frei");
    EXPECT_EQ(german.body, "63 von 64 Spielern. Tritt bei, bevor er voll ist.");
    EXPECT_EQ(german.join, "Beitreten");
    // Language and text domain belong to the whole process; "messages" is gettext's default
    // domain.
    unsetenv("LANGUAGE");
    textdomain("messages");
}

}  // namespace
}  // namespace bkf
