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

// Takes the lock again and again, holding it a moment each time, until `stop` appears.
BKF_CHILD_PART(take_folder_lock_busily)
{
    std::filesystem::path const folder = test::path_from_utf8(arguments.at(0));
    test::write_file(folder / ("busy-" + arguments.at(1)), "yes");
    while (!std::filesystem::exists(folder / "stop")) {
        auto lock = platform::FolderLock::acquire(folder, 30s);
        if (!lock)
            return 2;
        std::this_thread::sleep_for(2ms);
    }
    return 0;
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

#ifndef _WIN32
// Processes that take the lock back the moment they let it go do not starve one that waits:
// it is woken by a release, not left to find the lock free by chance. (On Windows the wait
// tries again at intervals, see FolderLockWindows.cpp.)
TEST(FolderLock, BusyHoldersDoNotStarveAWaiter)
{
    test::TempDir dir;
    std::vector<test::ChildProcess> busy;
    for (int i = 0; i < 3; ++i) {
        busy.push_back(test::ChildProcess::start("take_folder_lock_busily", {test::utf8(dir.path()), std::to_string(i)}));
        ASSERT_TRUE(test::file_appears(dir / ("busy-" + std::to_string(i))));
    }
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        auto lock = platform::FolderLock::acquire(dir.path(), 1500ms);
        refused += lock ? 0 : 1;
    }
    test::write_file(dir / "stop", "yes");
    for (auto& child : busy)
        EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(refused, 0);
}
#endif
