#include "platform/UriOpener.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace bkf;

// A stand-in xdg-open first on PATH records its arguments; no browser or Steam is started.
TEST(UriOpener, StartsXdgOpenWithoutAShell)
{
    test::TempDir dir;
    test::write_file(dir / "bin/xdg-open",
                     "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> \"" + (dir / "args").string()
                         + "\"\nexit \"${FAKE_XDG_EXIT:-0}\"\n");
    std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    std::string const old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);

    auto opener = platform::system_uri_opener();
    std::string const hostile = "steam://run/1874880//a b;$(touch " + (dir / "pwned").string() + ")'\"/";
    EXPECT_TRUE(opener->open(hostile).has_value());
    EXPECT_EQ(test::read_file(dir / "args"), "1\n" + hostile + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    setenv("FAKE_XDG_EXIT", "3", 1);
    auto failed = opener->open("steam://run/1874880");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "xdg-open: no handler is available for this kind of link");
    unsetenv("FAKE_XDG_EXIT");

    setenv("PATH", (dir / "empty").c_str(), 1);
    auto missing = opener->open("https://example.invalid/");
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "xdg-open was not found on PATH");
}
