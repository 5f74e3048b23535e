#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace vellora {

class VLRCommandDelegate;
class VLRCommandQueue;
class VLRPlugin;
class VLRWebViewEngineProtocol;

// What the command queue and the command delegate need of the view controller
// that owns them. They hold it weakly.
class VLRBridgeHost {
  public:
    virtual ~VLRBridgeHost() = default;

    // May throw when the plug-in fails to build; nothing of it is kept then.
    virtual std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view pluginName) = 0;
    virtual std::shared_ptr<VLRCommandDelegate> commandDelegate() = 0;
    virtual std::shared_ptr<VLRCommandQueue> commandQueue() = 0;
    virtual std::shared_ptr<VLRWebViewEngineProtocol> webViewEngine() = 0;
    virtual std::string wwwFolderName() const = 0;
    virtual Json settings() const = 0;
};

}  // namespace vellora
