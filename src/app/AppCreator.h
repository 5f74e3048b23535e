#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// What `vellora create` was asked to make.
struct CreateOptions {
    std::filesystem::path folder;
    std::optional<std::string> identifier;
    std::optional<std::string> name;
};

// Makes a new application bundle from the template the binary carries: information
// property list, config.xml, www/ with the bridge, the promise API and a first page.
// Refuses a folder that holds anything, so nobody's work is overwritten.
class AppCreator {
  public:
    struct Outcome {
        bool created = false;
        // What to tell the user: the next steps, or what is wrong and how to fix it.
        std::string message;
    };

    static Outcome create(const CreateOptions& options);

    // Reverse-domain identifiers that are D-Bus names: two or more dot-separated labels
    // of ASCII letters, digits, "-" and "_", none starting with a digit; at most 155
    // characters. The desktop file, icon and window are named by it.
    static bool isValidIdentifier(std::string_view identifier);
    // That rule, in words for the user.
    static const char* const kIdentifierRule;
    // "org.example." and the folder's name reduced to what an identifier allows.
    static std::string defaultIdentifier(const std::filesystem::path& folder);
    // Printable UTF-8, no line breaks, 1 to 100 bytes.
    static bool isValidName(std::string_view name);
};

}  // namespace vellora
