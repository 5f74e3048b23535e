#pragma once

#include <atomic>
#include <chrono>

namespace vellora::platform {

class Date {
  public:
    // Seconds since 2001-01-01 00:00:00 UTC, the clock the bridge's timings use.
    static double timeIntervalSinceReferenceDate() {
        using namespace std::chrono;
        constexpr double kUnixToReferenceDate = 978307200.0;
        const auto now = duration<double>(system_clock::now().time_since_epoch()).count();
        return now - kUnixToReferenceDate + wallClockOffset();
    }

    // Tests move the wall clock (to before 2001, say) to show that nothing that
    // measures time depends on where it stands.
    static void setWallClockOffsetForTesting(double seconds) { wallClockOffset() = seconds; }

    // Milliseconds of a monotonic clock, for measuring how long work took.
    static double monotonicMilliseconds() {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    }

  private:
    static std::atomic<double>& wallClockOffset() {
        static std::atomic<double> offset{0};
        return offset;
    }
};

}  // namespace vellora::platform
