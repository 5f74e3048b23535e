/*
 * Keeps one process-wide map from class name to factory behind a mutex and creates plug-ins from
 * it. A class must be registered before it is created, and registering a name again replaces its
 * factory.
 */
#include "shell/VLRPluginClasses.h"

#include <map>
#include <mutex>

#include "shell/VLRPlugin.h"

namespace vellora {
namespace {

struct Classes {
    std::mutex mutex;
    // std::less<> lets find() take a string_view without building a string.
    std::map<std::string, VLRPluginClasses::Factory, std::less<>> factories;
};

Classes& classes() {
    static Classes instance;
    return instance;
}

}  // namespace

void VLRPluginClasses::registerClass(std::string className, Factory factory) {
    auto& c = classes();
    std::lock_guard lock(c.mutex);
    c.factories[std::move(className)] = std::move(factory);
}

bool VLRPluginClasses::exists(std::string_view className) {
    auto& c = classes();
    std::lock_guard lock(c.mutex);
    return c.factories.find(className) != c.factories.end();
}

std::shared_ptr<VLRPlugin> VLRPluginClasses::create(std::string_view className) {
    Factory factory;
    {
        auto& c = classes();
        std::lock_guard lock(c.mutex);
        const auto it = c.factories.find(className);
        if (it == c.factories.end()) {
            return nullptr;
        }
        // Copied so that the factory runs outside the lock; one that called back into this class
        // would otherwise deadlock.
        factory = it->second;
    }
    auto plugin = factory();
    if (plugin) {
        plugin->setClassName(std::string(className));
    }
    return plugin;
}

}  // namespace vellora
