#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vellora {

// What `vellora create-plugin` was asked to make.
struct CreatePluginOptions {
    std::filesystem::path folder;
    std::string className;
    std::string service;
};

// Makes a native plug-in project from the template the binary carries: CMake over the
// installed SDK, the class with one action, its unit test, and the page's script module
// with its declarations. Refuses a folder that holds anything.
class PluginCreator {
  public:
    struct Outcome {
        bool created = false;
        std::string message;
    };

    static Outcome create(const CreatePluginOptions& options);

    // A C++ identifier of ASCII letters, digits and '_' starting with a letter, at most
    // 100 characters, that is no class the program ships.
    static bool isValidClassName(std::string_view name);
    // Letters, digits and '_', starting with a letter, at most 100 characters: a file
    // name and a script string alike.
    static bool isValidService(std::string_view name);
};

}  // namespace vellora
