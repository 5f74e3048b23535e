/*
 * Makes a plug-in class available by name, first among the classes already registered, then as
 * "<class>.so" in the given folders. The checks run in a fixed order: name, file, symbols, ABI
 * version, and only then the plug-in's own entry point. A file that was found but cannot be used
 * is logged through refuse; an unsuitable name or a missing file just gives false.
 */
#include "shell/VLRPluginLoader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <system_error>

#include "platform/foundation/Log.h"
#include "platform/system/SharedObject.h"
#include "shell/VLRPluginClasses.h"
#include "shell/VLRPluginModule.h"

#ifndef VELLORA_SYSTEM_PLUGIN_DIR
// Used only when the build does not define the folder itself.
#define VELLORA_SYSTEM_PLUGIN_DIR "/usr/lib/vellora/plugins"
#endif

namespace vellora {

namespace fs = std::filesystem;
using platform::Log;

namespace {

constexpr std::size_t kMaxClassName = 200;

// The name becomes part of a file path, so no separator is let through and no leading dot:
// "Foo.Bar" passes, "../Foo" and ".Foo" do not.
bool isPlainClassName(std::string_view name) {
    if (name.empty() || name.size() > kMaxClassName || name.front() == '.') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
    });
}

void refuse(std::string_view className, const fs::path& file, std::string_view why) {
    Log::error("vellora: plug-in class \"{}\" not loaded: {} {}", className, file.string(), why);
}

}  // namespace

fs::path VLRPluginLoader::systemFolder() {
    return VELLORA_SYSTEM_PLUGIN_DIR;
}

// The order is the precedence: a file in the bundle's folder is used before one of the same name
// in the system folder.
std::vector<fs::path> VLRPluginLoader::foldersFor(const fs::path& bundle) {
    return {bundle / "plugins", systemFolder()};
}

bool VLRPluginLoader::loadClass(std::string_view className, const std::vector<fs::path>& folders) {
    if (VLRPluginClasses::exists(className)) {
        return true;
    }
    if (!isPlainClassName(className)) {
        return false;
    }
    for (const auto& folder : folders) {
        const fs::path file = folder / (std::string(className) + ".so");
        std::error_code error;
        // The error_code overload does not throw, so a folder that is missing or unreadable counts
        // as not having the file.
        if (fs::is_regular_file(file, error)) {
            // The first file found decides. If it is refused, later folders are not tried.
            return loadClassFrom(className, file);
        }
    }
    return false;
}

bool VLRPluginLoader::loadClassFrom(std::string_view className, const fs::path& file) {
    std::string error;
    const auto object = platform::SharedObject::open(file, &error);
    if (!object) {
        refuse(className, file, fmt::format("cannot be loaded: {}", error));
        return false;
    }
    const auto* abi = static_cast<const int*>(object->symbol(VELLORA_PLUGIN_ABI_SYMBOL));
    const auto entry = reinterpret_cast<void (*)(VLRPluginRegistrar&)>(
        object->symbol(VELLORA_PLUGIN_ENTRY_SYMBOL));
    // Both symbols must be there before either is used, since the version is read through its
    // pointer just below.
    if (abi == nullptr || entry == nullptr) {
        refuse(className, file,
               "has no plug-in entry point (" VELLORA_PLUGIN_ENTRY_SYMBOL
               "): write one with VELLORA_PLUGIN(registrar) in a source of the plug-in");
        return false;
    }
    // Versions must be equal, not merely recent enough: with 3 here, a plug-in built for 2 or for
    // 4 is refused. This has to come before the entry call, which passes a C++ object whose layout
    // both sides must agree on.
    if (*abi != VELLORA_PLUGIN_ABI_VERSION) {
        refuse(className, file,
               fmt::format("is built for plug-in ABI version {}, and this vellora has version "
                           "{}: rebuild it against this vellora's SDK",
                           *abi, VELLORA_PLUGIN_ABI_VERSION));
        return false;
    }
    VLRPluginRegistrar registrar;
    try {
        entry(registrar);
    } catch (const std::exception& e) {
        refuse(className, file, fmt::format("failed in its entry point: {}", e.what()));
        return false;
    } catch (...) {
        // Catches thrown values not derived from std::exception, so these too end in a refusal and
        // not in the caller.
        refuse(className, file, "failed in its entry point");
        return false;
    }
    const auto& names = registrar.classNames();
    // One file may register several classes, but the one asked for has to be among them; otherwise
    // the log lists what was registered, which helps to spot a misspelt name.
    if (std::find(names.begin(), names.end(), className) == names.end()) {
        refuse(className, file,
               names.empty() ? std::string("registers no class")
                             : fmt::format("does not register that class (it registers {})",
                                           fmt::join(names, ", ")));
        return false;
    }
    Log::info("vellora: plug-in class \"{}\" loaded from {}", className, file.string());
    return true;
}

}  // namespace vellora
