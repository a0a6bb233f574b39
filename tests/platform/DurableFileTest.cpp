/*
 * Checks that replacing a file swaps its whole contents, leaves nothing else behind, and survives
 * the writer being killed at an arbitrary moment.
 */
#include "platform/DurableFile.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace bkf;

namespace {

// One mebibyte of a single letter: a cut-off or mixed file differs from both versions.
std::string version(char fill) { return std::string(1024 * 1024, fill); }

// Replaces the file with two versions in turn until it is killed.
BKF_CHILD_PART(replace_until_killed)
{
    std::filesystem::path const path = test::path_from_utf8(arguments.at(0));
    for (int i = 0;; ++i) {
        if (!platform::replace_file_contents(path, version(i % 2 ? 'b' : 'a'), "state.json"))
            return 2;
        // Written after the second replacement, when "a" and "b" have each been in place once, so
        // the parent finds a complete file to read.
        if (i == 1)
            test::write_file(path.parent_path() / "started", "yes");
    }
}

}  // namespace

TEST(DurableFile, ReplacesTheWholeFileAndGivesItsStamp)
{
    test::TempDir dir;
    auto const path = dir / "state.json";
    test::write_file(path, "old contents, longer than the new");
    auto stamp = platform::replace_file_contents(path, "new", "state.json");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(test::read_file(path), "new");
    EXPECT_EQ(platform::stamp_of(path).value(), *stamp);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // A single entry means no temporary file stays beside the target.
    EXPECT_EQ(entries, 1u);

    auto failed = platform::replace_file_contents(dir / "missing" / "state.json", "x", "state.json");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().path.parent_path(), dir / "missing");
}

// However far a writer got when it was killed, a reader finds one whole version.
TEST(DurableFile, AWriterKilledBetweenAnyTwoStepsLeavesOneWholeVersion)
{
    test::TempDir dir;
    auto const path = dir / "state.json";
    for (int round = 0; round < 4; ++round) {
        // Removes the last round's marker, so the wait below is for this round's writer.
        std::filesystem::remove(dir / "started");
        auto writer = test::ChildProcess::start("replace_until_killed", {test::utf8(path)});
        ASSERT_TRUE(test::file_appears(dir / "started"));
        // Waits of 0, 3, 6 and 9 ms let the kill land at different points of the writer's loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * round));
        writer.kill();
        std::string const found = test::read_file(path);
        EXPECT_TRUE(found == version('a') || found == version('b')) << "round " << round << ": " << found.size() << " bytes";
    }
}
