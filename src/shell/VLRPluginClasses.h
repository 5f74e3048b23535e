#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vellora {

class VLRPlugin;

// Plug-in classes by name: the program registers a factory for each class it
// ships, and the registry creates plug-ins (and engines) from class names found
// in the configuration.
class VLRPluginClasses {
  public:
    using Factory = std::function<std::shared_ptr<VLRPlugin>()>;

    static void registerClass(std::string className, Factory factory);
    static bool exists(std::string_view className);
    // A new object of the class, with its class name set; nothing for an unknown class.
    static std::shared_ptr<VLRPlugin> create(std::string_view className);

    template <typename Plugin>
    static void registerClass(std::string className) {
        registerClass(std::move(className), [] { return std::make_shared<Plugin>(); });
    }
};

}  // namespace vellora
