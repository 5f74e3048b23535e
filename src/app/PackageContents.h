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
    bool deb = false;
    bool rpm = false;
    bool flatpak = false;
    // "Full Name <address>"; DEBFULLNAME and DEBEMAIL when not given.
    std::optional<std::string> maintainer;
    // The vellora sources a Flatpak builds the runtime from.
    std::optional<std::filesystem::path> source;
};

// Everything a package says about the application, gathered once for every format.
struct PackageFacts {
    std::string identifier;   // exactly as the bundle gives it: desktop file, icon, window
    std::string packageName;  // the identifier as a package name: paths and the package
    std::string upstreamVersion;
    std::string revision;
    std::string displayName;
    std::string synopsis;
    std::vector<std::string> paragraphs;  // the long description
    std::string maintainer;               // "Full Name <address>", or empty
    std::string developer;                // who made the application
    std::string license;                  // an SPDX expression
    std::vector<std::string> categories;
    std::vector<std::string> keywords;
    std::vector<std::string> urlSchemes;
    std::filesystem::path iconFile;  // a PNG in the bundle, or empty for the default icon
    std::vector<std::string> warnings;

    std::string version() const { return upstreamVersion + "-" + revision; }
    // Where the icon goes under the installation prefix's share/icons/hicolor.
    std::string iconPath() const;
};

// The installed tree every format shares, under a prefix (/usr, or /app in a Flatpak):
//   lib/<package>/vellora         this application's own copy of the runtime
//   lib/<package>/app/            the bundle as it is, plugins/ included
//   bin/<package>                 the launcher
//   share/applications/<id>.desktop, share/metainfo/<id>.metainfo.xml,
//   share/icons/hicolor/.../<id>.png (or .svg), share/doc/<package>/{copyright, changelog}
class PackageContents {
  public:
    // Reads the bundle and the options; nothing, with what is wrong, when a package
    // cannot be made. A maintainer is needed for the system packages only.
    static std::optional<PackageFacts> gather(const PackageOptions& options, bool needsMaintainer,
                                              std::string* problem);

    // Writes the tree under root/prefix. False, with the reason, on failure; notes get
    // what was left out of the bundle.
    static bool stage(const PackageFacts& facts, const std::filesystem::path& bundle,
                      const std::filesystem::path& runtime, const std::filesystem::path& root,
                      const std::string& prefix, std::string* problem, std::string* notes);

    // The vellora binary that is running: the runtime that goes into the package.
    static std::filesystem::path runningRuntime();

    // "Full Name <address>" checked: a name and an address whose host has a dot and is
    // not localhost; nothing otherwise.
    static std::optional<std::string> checkedMaintainer(std::string_view text);
    // --maintainer, else DEBFULLNAME with DEBEMAIL (or DEBEMAIL alone in that form).
    static std::optional<std::string> maintainerFrom(const std::optional<std::string>& option,
                                                     const char* fullName, const char* email);
    // The first sentence of the description, as a one-line synopsis of at most 80
    // characters without a closing full stop.
    static std::string synopsisOf(std::string_view description);
    // A ";"-separated list of desktop categories: registered main categories and X-
    // names are kept, others are named in warnings.
    static std::vector<std::string> categoriesFrom(std::string_view list,
                                                   std::vector<std::string>& warnings);
    // CFBundleShortVersionString and the revision: CFBundleVersion when it is all digits,
    // else 1. Nothing when the version is not one Debian and RPM accept.
    static std::optional<std::pair<std::string, std::string>> versionOf(
        const std::string& shortVersion, const std::string& bundleVersion);
    // The identifier as a Debian package name: lower case, "_" as "-"; nothing when the
    // result is not a valid package name.
    static std::optional<std::string> packageNameFor(std::string_view identifier);

    static std::string desktopEntry(const PackageFacts& facts, const std::string& command);
    static std::string metainfo(const PackageFacts& facts);
    // The plain-text description, wrapped, for a package's control data.
    static std::string wrappedDescription(const PackageFacts& facts, std::string_view indent);
};

}  // namespace vellora
