#pragma once

#include <optional>
#include <utility>

#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/web/NavigationType.h"

namespace vellora::platform {

// A navigation a web view is about to make, as its navigation delegate is asked about it.
struct NavigationAction {
    explicit NavigationAction(URLRequest actionRequest) : request(std::move(actionRequest)) {}

    URLRequest request;
    NavigationType navigationType = NavigationType::Other;
    // False for a navigation into a sub-frame and for one that opens a new window.
    bool targetIsMainFrame = true;
    // The navigation has no frame yet: a link or script opens it in a new window.
    bool targetIsNewWindow = false;
    // The URL of the top-level document the navigation belongs to: the request's own URL
    // for a main-frame navigation, the page's URL for a sub-frame one.
    std::optional<URL> mainDocumentURL;
};

}  // namespace vellora::platform
