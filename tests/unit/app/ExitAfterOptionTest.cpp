#include <gtest/gtest.h>

#include "app/ExitAfterOption.h"

namespace vellora {
namespace {

TEST(ExitAfterOption, TakesPlainSecondsAndRefusesWhatNoTimerCanHold) {
    // "inf" and "nan" passed the old check and were converted to an integer count of
    // milliseconds: undefined behaviour.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"0", 0.0},
        {"2.5", 2.5},
        {"1e9", 1e9},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"NAN", std::nullopt},
        {"1e10", std::nullopt},
        {"1e400", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"3s", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseExitAfterSeconds(c.text), c.seconds) << c.text;
    }
}

}  // namespace
}  // namespace vellora
