/*
 * Changes files under a watched folder and checks which paths FolderWatcher reports, and in how
 * many batches. Each call of the watcher's callback adds one list of paths to reports. The tests
 * let the watcher settle, write files, and then turn the run loop until enough reports have come.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "ScratchFolder.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FolderWatcher.h"

namespace vellora::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ScratchFolder;

class FolderWatcherTest : public ::testing::Test {
  protected:
    FolderWatcherTest() {
        // The file and folder exist before the watcher is made, so making them is not a change for
        // it to report.
        folder.write("www/index.html", "1");
        fs::create_directories(folder / "www/js");
        watcher = std::make_unique<FolderWatcher>(
            folder / "www", 100ms,
            [this](const std::vector<fs::path>& changed) { reports.push_back(changed); });
    }

    // Lets the monitors settle, so a change made next is seen as a change.
    void settle() {
        RunLoop::runUntil([] { return false; }, 200ms);
    }

    // Waits for at least this many reports; the tests check the exact number themselves.
    bool waitForReports(std::size_t count) {
        return RunLoop::runUntil([&] { return reports.size() >= count; }, 5s);
    }

    ScratchFolder folder;
    std::vector<std::vector<fs::path>> reports;
    // Declared last and so destroyed first, before the reports its callback writes to and the
    // folder it watches.
    std::unique_ptr<FolderWatcher> watcher;
};

TEST_F(FolderWatcherTest, ABurstOfChangesIsReportedOnceWithEveryPath) {
    ASSERT_TRUE(watcher->isWatching());
    settle();
    folder.write("www/index.html", "2");
    folder.write("www/js/app.js", "x");
    // Written twice within the burst, which must still end in a single report.
    folder.write("www/js/app.js", "y");
    ASSERT_TRUE(waitForReports(1));
    // Another 200 ms, twice the watcher's 100 ms, so that a stray second report would be in before
    // the count.
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(std::find(reports[0].begin(), reports[0].end(), folder / "www/index.html"),
              reports[0].end());
    EXPECT_NE(std::find(reports[0].begin(), reports[0].end(), folder / "www/js/app.js"),
              reports[0].end());
}

TEST_F(FolderWatcherTest, FoldersMadeLaterAreWatchedAndEditorNoiseIsNot) {
    settle();
    fs::create_directories(folder / "www/new");
    ASSERT_TRUE(waitForReports(1));
    settle();
    // The first report was for the new folder itself; this write shows that the folder is now
    // watched as well.
    folder.write("www/new/page.html", "n");
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports[1], std::vector<fs::path>{folder / "www/new/page.html"});

    settle();
    folder.write("www/.index.html.swp", "s");
    // A swap file and a backup copy as editors leave them; neither may bring a third report.
    folder.write("www/index.html~", "b");
    settle();
    settle();
    EXPECT_EQ(reports.size(), 2u);
}

TEST(FolderWatcher, AFolderThatIsNotThereIsNotWatched) {
    ScratchFolder folder;
    FolderWatcher watcher(folder / "missing", 100ms, [](const std::vector<fs::path>&) {});
    EXPECT_FALSE(watcher.isWatching());
}

}  // namespace
}  // namespace vellora::platform
