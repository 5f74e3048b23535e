#pragma once

#include <memory>
#include <string_view>

#include "shell/VLRActionTable.h"

namespace vellora {

class VLRCommandDelegate;
class VLRInvokedUrlCommand;

// Base of every plug-in. A subclass lists its script actions by overriding actionTable().
class VLRPlugin : public std::enable_shared_from_this<VLRPlugin> {
  public:
    VLRPlugin() = default;
    virtual ~VLRPlugin() = default;
    VLRPlugin(const VLRPlugin&) = delete;
    VLRPlugin& operator=(const VLRPlugin&) = delete;

    virtual void pluginInitialize() {}
    virtual void dispose() { commandDelegate_.reset(); }

    // Whether the class has an operation for this script action.
    bool hasAction(std::string_view action) const { return actionTable().find(action) != nullptr; }
    // Runs the action's operation; false when the class has none.
    bool performAction(std::string_view action, const VLRInvokedUrlCommand& command);

    std::shared_ptr<VLRCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
    void setCommandDelegate(std::weak_ptr<VLRCommandDelegate> delegate) {
        commandDelegate_ = std::move(delegate);
    }

  protected:
    virtual const VLRActionTable& actionTable() const;

  private:
    std::weak_ptr<VLRCommandDelegate> commandDelegate_;
};

}  // namespace vellora
