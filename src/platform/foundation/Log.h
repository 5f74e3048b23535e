#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::platform {

// How much a line matters, most important first. A line passes when its level is at or
// above the threshold's importance.
enum class LogLevel {
    Error,
    Warning,
    // What the page itself writes to its console.
    Console,
    // Start-up details and timings.
    Info,
};

// The one sink for diagnostics: one line per call. Standard error by default; under a
// service manager standard error is the journal already. Lines without a level are
// warnings. Every line passes until a threshold is set (the vellora command sets one).
class Log {
  public:
    using Sink = std::function<void(std::string_view line)>;

    static void write(std::string_view line) { write(LogLevel::Warning, line); }
    static void write(LogLevel level, std::string_view line);

    template <typename... Args>
    static void format(fmt::format_string<Args...> format, Args&&... args) {
        write(LogLevel::Warning, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void info(fmt::format_string<Args...> format, Args&&... args) {
        write(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void error(fmt::format_string<Args...> format, Args&&... args) {
        write(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
    }

    // Lines less important than the threshold are dropped before they reach the sink.
    static void setThreshold(LogLevel threshold);
    static LogLevel threshold();

    // "verbose", "default" or "quiet" (any letter case) as a threshold; nothing otherwise.
    static std::optional<LogLevel> thresholdNamed(std::string_view name);

    // Replaces the sink (tests capture lines this way); an empty sink restores standard error.
    static void setSink(Sink sink);

    // A bounded piece of outside text for a log line or an error message: a whole
    // line of a 50 MB payload helps nobody reading the log.
    static std::string excerpt(std::string_view text);
};

}  // namespace vellora::platform
