#include "core/state/LatestFile.h"

#include "platform/FolderLock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

using namespace bkf;
using namespace std::chrono_literals;

namespace {

// Runs what is posted only when the test says so.
class ManualExecutor final : public Executor {
public:
    void post(Job job) override { m_jobs.push_back(std::move(job)); }
    void run_all()
    {
        while (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            job();
        }
    }

private:
    std::deque<Job> m_jobs;
};

std::set<std::string> names_in(std::filesystem::path const& folder)
{
    // Windows locks a file, not the folder: its lock file stays.
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != ".lock")
            names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// Snapshots taken in one order may reach the file in another (two threads let their lock go
// and hand over their bytes): the newer snapshot stays, and both callers hear it was saved.
TEST(LatestFile, AnOlderSnapshotNeverReplacesANewerOne)
{
    test::TempDir dir;
    ManualExecutor writer;
    LatestFile file(dir / "view.json", "view.json.tmp", writer, 1024);
    std::vector<std::string> told;
    auto tell = [&](std::string who) {
        return [&told, who](LatestFile::Outcome const& outcome) { told.push_back(who + (outcome ? " saved" : " failed")); };
    };
    file.write(2, "newer", tell("2"));
    file.write(1, "older", tell("1"));
    writer.run_all();
    EXPECT_EQ(test::read_file(dir / "view.json"), "newer");
    EXPECT_EQ(told, (std::vector<std::string>{"2 saved", "1 saved"}));

    // Arriving late after the newer one is on disk, it is told at once and writes nothing.
    told.clear();
    file.write(2, "older again", tell("late"));
    EXPECT_EQ(told, std::vector<std::string>{"late saved"});
    writer.run_all();
    EXPECT_EQ(test::read_file(dir / "view.json"), "newer");
}

// What the file's reader would refuse is never written: the file keeps its content and the
// caller hears of the failure.
TEST(LatestFile, ContentLargerThanTheReaderTakesIsRefused)
{
    test::TempDir dir;
    ManualExecutor writer;
    LatestFile file(dir / "watches.json", "watches.json.tmp", writer, 16);
    file.write(1, "small");
    writer.run_all();
    std::optional<LatestFile::Outcome> told;
    file.write(2, std::string(17, 'x'), [&](LatestFile::Outcome const& outcome) { told = outcome; });
    writer.run_all();
    ASSERT_TRUE(told.has_value());
    EXPECT_FALSE(told->has_value());
    EXPECT_EQ(test::read_file(dir / "watches.json"), "small");
}

// Temporary files a launcher killed mid-write left behind are swept by the first write, under
// the folder's lock; nobody else's files are touched. A lock held by another launcher past the
// bound fails the write instead of waiting for it.
TEST(LatestFile, LeftoversAreSweptAndAHeldFolderFailsTheWrite)
{
    test::TempDir dir;
    for (auto const* name : {"last-page.tmp-4242-00ff00ff00ff00ff", "last-page.tmp-1-abcdef0123456789", "last-page.tmpfile",
                             "view.json.tmp-4242-00ff00ff00ff00ff", "last-page"})
        test::write_file(dir / name, std::string(1000, 'x'));
    ManualExecutor writer;
    LatestFile file(dir / "last-page", "last-page.tmp", writer, 4096, 20ms);
    {
        auto held = platform::FolderLock::acquire(dir.path(), 0ms);
        ASSERT_TRUE(held.has_value());
        std::optional<LatestFile::Outcome> told;
        file.write(1, "while held", [&](LatestFile::Outcome const& outcome) { told = outcome; });
        writer.run_all();
        ASSERT_TRUE(told.has_value());
        EXPECT_FALSE(told->has_value());
        EXPECT_EQ(test::read_file(dir / "last-page"), std::string(1000, 'x'));
    }
    file.write(2, "page");
    writer.run_all();
    EXPECT_EQ(test::read_file(dir / "last-page"), "page");
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"last-page", "last-page.tmpfile", "view.json.tmp-4242-00ff00ff00ff00ff"}));
}
