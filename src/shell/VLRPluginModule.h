#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/VLRPluginClasses.h"

// The plug-in ABI version. It changes whenever a change to these headers would break a
// plug-in built against the earlier ones (a class's layout, a virtual function, an
// inline function's meaning); the shell loads only objects built for its own version.
#define VELLORA_PLUGIN_ABI_VERSION 2

// The names a plug-in object exports, as the shell looks them up.
#define VELLORA_PLUGIN_ABI_SYMBOL "vellora_plugin_abi_version"
#define VELLORA_PLUGIN_ENTRY_SYMBOL "vellora_plugin_register"

namespace vellora {

// What a plug-in object's entry point is given: it registers the object's classes here.
// The shell then knows which classes the object brought.
class VLRPluginRegistrar {
  public:
    template <typename Plugin>
    void registerClass(std::string className) {
        registerFactory(std::move(className), [] { return std::make_shared<Plugin>(); });
    }
    void registerFactory(std::string className, VLRPluginClasses::Factory factory);

    // The classes registered so far, in order.
    const std::vector<std::string>& classNames() const { return classNames_; }

  private:
    std::vector<std::string> classNames_;
};

}  // namespace vellora

// A plug-in object's one entry point, written once in one of its sources:
//
//   VELLORA_PLUGIN(registrar) {
//       registrar.registerClass<MyPlugin>("MyPlugin");
//   }
//
// It also exports the ABI version the object was built for, which the shell reads before
// it calls anything of the object.
#define VELLORA_PLUGIN(registrar)                                                            \
    extern "C" __attribute__((visibility("default"))) const int vellora_plugin_abi_version = \
        VELLORA_PLUGIN_ABI_VERSION;                                                          \
    extern "C" __attribute__((visibility("default"))) void vellora_plugin_register(          \
        ::vellora::VLRPluginRegistrar& registrar);                                           \
    void vellora_plugin_register(::vellora::VLRPluginRegistrar& registrar)
