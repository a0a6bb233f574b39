/*
 * Checks reading files under a size bound, the stamps that tell one state of a file from another,
 * and listing the folders below a folder by their UTF-8 names.
 */
#include "platform/FileRead.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace bkf;

TEST(FileRead, ReadsRegularFilesWithinTheirBoundOnly)
{
    test::TempDir dir;
    test::write_file(dir / "hundred", std::string(100, 'x'));
    // The bound is inclusive: 100 bytes pass a bound of 100, while 99 refuses the file instead of
    // cutting it short.
    auto read = platform::read_regular_file(dir / "hundred", 100);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bytes, std::string(100, 'x'));
    EXPECT_EQ(read->stamp, platform::stamp_of(dir / "hundred").value());
    EXPECT_FALSE(platform::read_regular_file(dir / "hundred", 99));
    EXPECT_FALSE(platform::read_regular_file(dir.path(), 1 << 20));
    EXPECT_FALSE(platform::read_regular_file(dir / "missing", 1 << 20));
    // A missing file is not an error for stamp_of: the call succeeds and holds no stamp.
    EXPECT_EQ(platform::stamp_of(dir / "missing").value(), std::nullopt);

    test::write_file(dir / "hundred", std::string(101, 'y'));
    EXPECT_NE(platform::stamp_of(dir / "hundred").value(), read->stamp);
    EXPECT_EQ(platform::read_small_regular_file(dir / "hundred", 200), std::string(101, 'y'));
}

// Folder names come back as the UTF-8 the rest of the launcher speaks, whatever their script,
// and files below them read by those names.
TEST(FileRead, FolderFilesNamesEveryFolderInUtf8)
{
    test::TempDir dir;
    std::vector<std::string> const names = {"plain", "Z\xC3\xBCrich", "\xD0\x9C\xD0\xBE\xD0\xB4-1", "\xE6\x97\xA5\xE6\x9C\xAC"};
    for (auto const& name : names)
        test::write_file(dir.path() / test::path_from_utf8(name) / "ServerData.json", "{\"name\":\"" + name + "\"}");
    // A plain file beside the folders must not be listed.
    test::write_file(dir / "a-file.txt", "not a folder");

    platform::FolderFiles files(dir.path());
    std::vector<std::string> seen;
    ASSERT_TRUE(files.each_folder([&](std::string_view name) { seen.emplace_back(name); }));
    // Directory order is unspecified, so both lists are sorted before they are compared.
    std::ranges::sort(seen);
    auto expected = names;
    std::ranges::sort(expected);
    EXPECT_EQ(seen, expected);
    for (auto const& name : names)
        EXPECT_EQ(files.read(name + "/ServerData.json", 1024), "{\"name\":\"" + name + "\"}") << name;
    // The file is 16 bytes long, over the bound of 5.
    EXPECT_FALSE(files.read("plain/ServerData.json", 5));

    // Constructing on a missing folder is allowed; the failure shows when its folders are listed.
    platform::FolderFiles missing(dir / "not-there");
    EXPECT_FALSE(missing.each_folder([](std::string_view) {}));
}
