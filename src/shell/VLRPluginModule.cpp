#include "shell/VLRPluginModule.h"

#include "platform/foundation/Log.h"

namespace vellora {

void VLRPluginRegistrar::registerFactory(std::string className, VLRPluginClasses::Factory factory) {
    // The program's own classes stay what they are.
    if (VLRPluginClasses::exists(className)) {
        platform::Log::format(
            "vellora: plug-in class \"{}\" is there already; the loaded "
            "object's class of that name is not used",
            className);
        return;
    }
    classNames_.push_back(className);
    VLRPluginClasses::registerClass(std::move(className), std::move(factory));
}

}  // namespace vellora
