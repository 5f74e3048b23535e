#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace vellora::platform {

// The one sink for diagnostics: one line per call, no levels. Standard error by
// default; under a service manager standard error is the journal already.
class Log {
  public:
    using Sink = std::function<void(std::string_view line)>;

    static void write(std::string_view line);

    template <typename... Args>
    static void format(fmt::format_string<Args...> format, Args&&... args) {
        write(fmt::format(format, std::forward<Args>(args)...));
    }

    // Replaces the sink (tests capture lines this way); an empty sink restores standard error.
    static void setSink(Sink sink);
};

}  // namespace vellora::platform
