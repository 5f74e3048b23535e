#pragma once

#include <optional>
#include <string>

#include "platform/foundation/URL.h"

namespace vellora::platform {

// Why a navigation failed, as the web engine describes it.
struct WebViewError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
    std::optional<URL> failingURL;
    // The load was stopped (by stopLoading, another navigation or a refused response),
    // not broken.
    bool isCancellation = false;
};

}  // namespace vellora::platform
