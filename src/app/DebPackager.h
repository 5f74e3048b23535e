#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// What `vellora package` was asked to make.
struct PackageOptions {
    std::filesystem::path bundle;
    std::filesystem::path outFolder = ".";
};

// Makes a Debian package of an application bundle: the bundle under /usr/share/<name>/,
// a launcher /usr/bin/<name> that runs it with the installed vellora, a desktop entry
// (the bundle's display name, its icon, its URL schemes as x-scheme-handler types), the
// icon in the hicolor theme, and a dependency on the vellora runtime package. <name> is
// the bundle identifier in lower case. dpkg-deb builds the archive.
class DebPackager {
  public:
    struct Outcome {
        bool made = false;
        // The package's path, or what is wrong and how to fix it.
        std::string message;
        std::filesystem::path file;
    };

    static Outcome package(const PackageOptions& options);

    // The identifier as a Debian package name: lower case, "_" as "-"; nothing when the
    // result is not a valid package name.
    static std::optional<std::string> packageNameFor(std::string_view identifier);
    // CFBundleShortVersionString, with CFBundleVersion as the Debian revision when it is
    // all digits; nothing when the version is not one Debian accepts.
    static std::optional<std::string> debianVersion(const std::string& shortVersion,
                                                    const std::string& bundleVersion);
    // The desktop entry's text; names are made safe for the format.
    static std::string desktopEntry(const std::string& packageName, const std::string& displayName,
                                    const std::string& windowClass, bool hasIcon,
                                    const std::vector<std::string>& urlSchemes);
};

}  // namespace vellora
