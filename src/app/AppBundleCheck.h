#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellora {

// What the vellora command learns about a bundle before it runs it.
struct AppBundleFacts {
    // Info.plist's "CFBundleIdentifier", else config.xml's widget id.
    std::string identifier;
    // "CFBundleDisplayName", else "CFBundleName", else config.xml's <name>, else the
    // identifier.
    std::string displayName;
    // Info.plist's "CFBundleIconFile", else config.xml's first <icon src>, when that file
    // is in the bundle; empty otherwise.
    std::filesystem::path iconFile;
    // config.xml's <content src>, as written; empty when it names none.
    std::string startPage;
    // config.xml's features: service name -> plug-in class name.
    std::map<std::string, std::string> plugins;
    // config.xml's <description>, <license> and <author> (with its email attribute),
    // trimmed; empty when absent.
    std::string description;
    std::string license;
    std::string author;
    std::string authorEmail;
    // config.xml's top-level preferences: lower-case name -> value.
    std::map<std::string, std::string> preferences;
    // Lines worth a warning (differing identifiers) or a note (where the identity came from).
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
};

// Checks that the folder is an application bundle that can run: a www folder, an
// identity, and a well-formed config.xml and Info.plist when present. Nothing, with one
// line saying what is wrong, otherwise.
std::optional<AppBundleFacts> checkAppBundle(const std::filesystem::path& bundle,
                                             std::string* error);

}  // namespace vellora
