#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/web/ScriptMessageReply.h"

namespace vellora {

class VLRBatchReply;
class VLRPlugin;
class VLRPluginResult;

// Rewrites a URL (given and returned as text); plug-ins may install one.
using VLRUrlTransformer = std::function<std::string(std::string_view url)>;

// The services every plug-in receives.
class VLRCommandDelegate {
  public:
    virtual ~VLRCommandDelegate() = default;

    // Absolute path of a file inside the bundle's www folder, or nothing.
    virtual std::optional<std::string> pathForResource(std::string_view path) = 0;
    // The plug-in of a service, created on first use.
    virtual std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view pluginName) = 0;
    // Any thread.
    virtual void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) = 0;
    // Any thread; the same as evalJs(js, true).
    virtual void evalJs(const std::string& js) = 0;
    // With scheduledOnRunLoop false it must be called on the main thread.
    virtual void evalJs(const std::string& js, bool scheduledOnRunLoop) = 0;
    // Runs the work on the shared background queue; no order between submissions.
    virtual void runInBackground(std::function<void()> block) = 0;
    // The preferences of the configuration, keys in lower case.
    virtual Json settings() = 0;

    // The page awaits the first result for this callback as the reply to the message that
    // carried the command (main thread). Without this the reply is dropped, and every
    // result reaches the page as script.
    virtual void replyWithFirstResult(const std::string& /*callbackId*/,
                                      std::shared_ptr<platform::ScriptMessageReply> /*reply*/) {}
    // The same for a command that came with others in one message: a first result given
    // while the batch runs takes the command's slot in the batch's reply.
    virtual void replyWithFirstResultInBatch(const std::string& /*callbackId*/,
                                             const std::shared_ptr<VLRBatchReply>& /*batch*/,
                                             std::size_t /*slot*/) {}

    virtual VLRUrlTransformer urlTransformer() const = 0;
    virtual void setUrlTransformer(VLRUrlTransformer transformer) = 0;
};

}  // namespace vellora
