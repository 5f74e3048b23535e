#pragma once

#include <memory>

namespace vellora {

namespace platform {
class URLSchemeTask;
}

// A plug-in that answers some requests of the bundle's custom scheme itself
// implements this; the scheme handler offers it every request first.
class VLRSchemeTaskOverride {
  public:
    virtual ~VLRSchemeTaskOverride() = default;
    // True when the plug-in answers the task itself.
    virtual bool overrideSchemeTask(const std::shared_ptr<platform::URLSchemeTask>& task) = 0;
    // The web view no longer wants the answer of a task this plug-in was offered last.
    virtual void stopSchemeTask(const std::shared_ptr<platform::URLSchemeTask>& task) {
        (void)task;
    }
};

}  // namespace vellora
