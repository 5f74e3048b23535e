/*
 * Checks which log lines pass the threshold, using a capture object that collects the lines
 * written while it exists. The threshold is shared by the whole process, so a fixture puts it back
 * after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "platform/foundation/Log.h"

namespace vellora::platform {
namespace {

// Restores the threshold every other test relies on: every line passes.
class LogThreshold : public ::testing::Test {
  protected:
    // Runs even when a failed ASSERT leaves the test early, so a "quiet" threshold cannot leak
    // into later tests.
    void TearDown() override { Log::setThreshold(LogLevel::Info); }
};

TEST_F(LogThreshold, EveryLinePassesUntilAThresholdIsSet) {
    test::LogCapture log;
    Log::write("a warning");
    Log::info("start-up {}", 1);
    Log::write(LogLevel::Console, "from the page");
    Log::error("broken {}", 2);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"a warning", "start-up 1", "from the page", "broken 2"}));
}

TEST_F(LogThreshold, LinesLessImportantThanTheThresholdAreDropped) {
    struct Case {
        const char* name;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"verbose", {"error", "warning", "console", "info"}},
        {"default", {"error", "warning", "console"}},
        {"quiet", {"error"}},
    };
    for (const auto& c : cases) {
        const auto threshold = Log::thresholdNamed(c.name);
        ASSERT_TRUE(threshold.has_value()) << c.name;
        Log::setThreshold(*threshold);
        // A new capture for each threshold keeps lines of the previous round out of the
        // comparison.
        test::LogCapture log;
        Log::write(LogLevel::Error, "error");
        // Written without a level, the line passes "default" and is dropped by "quiet".
        Log::write("warning");
        Log::write(LogLevel::Console, "console");
        Log::write(LogLevel::Info, "info");
        EXPECT_EQ(log.lines(), c.shown) << c.name;
    }
    EXPECT_FALSE(Log::thresholdNamed("loud").has_value());
    // Names match in any letter case, while an unknown name gives no threshold instead of a
    // fallback.
    EXPECT_EQ(Log::thresholdNamed("Verbose"), LogLevel::Info);
}

}  // namespace
}  // namespace vellora::platform
