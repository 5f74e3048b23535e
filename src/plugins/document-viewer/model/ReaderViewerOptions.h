#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace vellora {

// Reads the viewer options a page passed: a flag is "<group>" → "enabled" and is
// false when the group or the flag is absent or not a boolean; a text is taken only
// when it is a string. Anything else a page sends reads as the default.
class ReaderViewerOptions {
  public:
    static bool flag(const platform::Json& options, const char* group);
    // options[group][key] (group empty: options[key]) when it is a string.
    static std::optional<std::string> text(const platform::Json& options, const char* group,
                                           const char* key);
    // Whether the chrome takes the tablet layout (tablets and the desktop).
    static bool isTablet();
    // The main bundle's localised "Done".
    static std::string localizedDone();
    // The file name without its last extension.
    static std::string titleOf(const std::string& fileName);
};

}  // namespace vellora
