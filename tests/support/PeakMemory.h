#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace vellora::test {

// The process's peak resident size (VmHWM), in bytes; resetPeakResident() starts a new
// measurement (Linux: "5" written to clear_refs).
inline void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline std::uint64_t peakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

inline std::uint64_t currentResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

}  // namespace vellora::test
