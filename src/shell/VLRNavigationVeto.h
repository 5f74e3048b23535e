#pragma once

#include "platform/foundation/URLRequest.h"

namespace vellora {

// Navigation types of the policy question.
enum class VLRNavigationType : int {
    LinkActivated = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = -1,
};

// A plug-in that may refuse a navigation of the main web view implements this;
// the engine asks every such plug-in before a navigation starts.
class VLRNavigationVeto {
public:
    virtual ~VLRNavigationVeto() = default;
    // True lets the web view load the request; false cancels the navigation.
    virtual bool shouldOverrideLoadWithRequest(const platform::URLRequest& request,
                                               int navigationType) = 0;
};

}  // namespace vellora
