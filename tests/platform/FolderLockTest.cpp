#include "platform/FolderLock.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace bkf;
using namespace std::chrono_literals;

namespace {

// Holds the folder's lock until `release` appears, telling the test through `held`.
BKF_CHILD_PART(hold_folder_lock)
{
    std::filesystem::path const folder = test::path_from_utf8(arguments.at(0));
    auto lock = platform::FolderLock::acquire(folder, 30s);
    if (!lock)
        return 2;
    test::write_file(folder / "held", "yes");
    return test::file_appears(folder / "release") ? 0 : 3;
}

// Holds the lock until it is killed.
BKF_CHILD_PART(hold_folder_lock_forever)
{
    std::filesystem::path const folder = test::path_from_utf8(arguments.at(0));
    auto lock = platform::FolderLock::acquire(folder, 30s);
    if (!lock)
        return 2;
    test::write_file(folder / "held", "yes");
    for (;;)
        std::this_thread::sleep_for(1s);
}

}  // namespace

// Another process's lock is refused at once with no wait, waited for boundedly, and taken once
// that process lets go. (Wine granted an overlapped wait on Windows while another held it.)
TEST(FolderLock, AnotherProcessesLockIsWaitedForBoundedlyThenTaken)
{
    test::TempDir dir;
    auto holder = test::ChildProcess::start("hold_folder_lock", {test::utf8(dir.path())});
    ASSERT_TRUE(test::file_appears(dir / "held"));

    auto refused = platform::FolderLock::acquire(dir.path(), 0ms);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), platform::FolderLock::acquire(dir.path(), 0ms).error());
    auto const started = std::chrono::steady_clock::now();
    auto waited = platform::FolderLock::acquire(dir.path(), 150ms);
    EXPECT_FALSE(waited);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);

    test::write_file(dir / "release", "go");
    auto taken = platform::FolderLock::acquire(dir.path(), 60s);
    EXPECT_TRUE(taken);
    EXPECT_EQ(holder.wait(), 0);
}

// A holder that dies, however it dies, leaves the lock free; within one process two holders
// exclude each other too.
TEST(FolderLock, ADeadHolderLeavesItFreeAndHoldersInOneProcessExcludeEachOther)
{
    test::TempDir dir;
    auto holder = test::ChildProcess::start("hold_folder_lock_forever", {test::utf8(dir.path())});
    ASSERT_TRUE(test::file_appears(dir / "held"));
    EXPECT_FALSE(platform::FolderLock::acquire(dir.path(), 0ms));
    holder.kill();
    auto first = platform::FolderLock::acquire(dir.path(), 60s);
    ASSERT_TRUE(first);
    EXPECT_FALSE(platform::FolderLock::acquire(dir.path(), 20ms));
    {
        auto moved = std::move(*first);
    }
    EXPECT_TRUE(platform::FolderLock::acquire(dir.path(), 0ms));

    auto missing = platform::FolderLock::acquire(dir / "not-there", 0ms);
    EXPECT_FALSE(missing);
}
