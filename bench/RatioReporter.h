#pragma once

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace vellora::bench {

// Keeps each benchmark's real time per iteration, so ratios to a baseline measured
// in the same run can be printed once every benchmark has run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            seconds_[stripArguments(run.benchmark_name())] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool has(const std::string& name) const { return seconds_.count(name) != 0; }
    // Seconds per iteration of the named benchmark (as registered, without "/min_time...").
    double secondsOf(const std::string& name) const { return seconds_.at(name); }

    // Prints "ratio, <what>: <measured/baseline><goal>" when both ran.
    void printRatio(const std::string& what, const std::string& measured,
                    const std::string& baseline, const std::string& goal) const {
        if (has(measured) && has(baseline)) {
            std::cout << "ratio, " << what << ": " << secondsOf(measured) / secondsOf(baseline)
                      << goal << '\n';
        }
    }

  private:
    static std::string stripArguments(const std::string& name) {
        return name.substr(0, name.find('/'));
    }

    std::map<std::string, double> seconds_;
};

}  // namespace vellora::bench
