#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// Brings plug-in classes the program does not have from shared objects: the class
// "Name" comes from "Name.so" in the first folder that has one. The object must be built
// for this shell's plug-in ABI version, export the entry point and register the class;
// otherwise it is refused with one log line saying which of these failed.
class VLRPluginLoader {
  public:
    // The folders searched, in order: the bundle's plugins/, then the system's.
    static std::vector<std::filesystem::path> foldersFor(const std::filesystem::path& bundle);
    // Where plug-ins installed for every application live (<libdir>/vellora/plugins).
    static std::filesystem::path systemFolder();

    // Whether the class exists afterwards. A class already there is left alone; a name
    // that is not a plain identifier (letters, digits, '_', '.') is never looked for.
    static bool loadClass(std::string_view className,
                          const std::vector<std::filesystem::path>& folders);
    // Loads the object at the path and checks it registers the class.
    static bool loadClassFrom(std::string_view className, const std::filesystem::path& file);
};

}  // namespace vellora
