/*
 * Checks the named timers that log elapsed milliseconds: names match without regard to letter
 * case, and starting twice or stopping an unknown name leaves a log line.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "LogCapture.h"
#include "shell/VLRTimer.h"

namespace vellora {
namespace {

TEST(VLRTimer, LogsTheElapsedTimeUnderTheNameGivenAtStart) {
    test::LogCapture log;
    // Timers are shared by the whole process, so one left running by another test could clash with
    // the names used here.
    VLRTimer::clearAll();
    VLRTimer::start("TotalPluginStartup");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    VLRTimer::stop("totalpluginstartup");
    ASSERT_EQ(log.lines().size(), 1u);
    std::smatch match;
    const std::string line = log.lines()[0];
    ASSERT_TRUE(std::regex_match(line, match,
                                 std::regex(R"(\[VLRTimer\]\[TotalPluginStartup\] ([0-9.]+)ms)")))
        << line;
    // Only a lower limit is checked, because a sleep may last longer than asked but not shorter.
    EXPECT_GE(std::stod(match[1]), 2.0);
}

TEST(VLRTimer, MisuseIsOnlyLogged) {
    test::LogCapture log;
    VLRTimer::clearAll();
    VLRTimer::stop("Never");
    VLRTimer::start("Twice");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    VLRTimer::start("TWICE");
    VLRTimer::stop("twice");
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0], "Timer called 'Never' does not exist.");
    EXPECT_EQ(log.lines()[1], "Timer called 'TWICE' already exists.");
    // The first start is kept, so the measurement covers the sleep.
    std::smatch match;
    const std::string line = log.lines()[2];
    // The line shows the name from the first start, "Twice", although the stop used "twice" and
    // the refused start "TWICE".
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(\[VLRTimer\]\[Twice\] ([0-9.]+)ms)")));
    EXPECT_GE(std::stod(match[1]), 5.0);
}

}  // namespace
}  // namespace vellora
