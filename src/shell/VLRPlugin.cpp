#include "shell/VLRPlugin.h"

namespace vellora {

bool VLRPlugin::performAction(std::string_view action, const VLRInvokedUrlCommand& command) {
    const auto* invoker = actionTable().find(action);
    if (invoker == nullptr) {
        return false;
    }
    (*invoker)(*this, command);
    return true;
}

const VLRActionTable& VLRPlugin::actionTable() const {
    static const VLRActionTable none;
    return none;
}

}  // namespace vellora
