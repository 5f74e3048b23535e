#pragma once

#include "platform/foundation/URLRequest.h"
#include "platform/web/NavigationType.h"

namespace vellora {

// Navigation types of the policy question, as the web view reports them.
using VLRNavigationType = platform::NavigationType;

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
