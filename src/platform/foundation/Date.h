#pragma once

#include <chrono>

namespace vellora::platform {

class Date {
  public:
    // Seconds since 2001-01-01 00:00:00 UTC, the clock the bridge's timings use.
    static double timeIntervalSinceReferenceDate() {
        using namespace std::chrono;
        constexpr double kUnixToReferenceDate = 978307200.0;
        const auto now = duration<double>(system_clock::now().time_since_epoch()).count();
        return now - kUnixToReferenceDate;
    }

    // Milliseconds of a monotonic clock, for measuring how long work took.
    static double monotonicMilliseconds() {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace vellora::platform
