#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::platform {

// What the machine says about itself. Empty texts where it says nothing (containers and
// many boards have no DMI table).
struct MachineFacts {
    std::string vendor;     // DMI sys_vendor
    std::string product;    // DMI product_name
    std::string osName;     // os-release NAME
    std::string osVersion;  // os-release VERSION_ID
    std::string machine;    // the kernel's machine type (uname), such as "x86_64"

    // The running machine's, read once.
    static const MachineFacts& current();
    // From a DMI folder and the first os-release file that can be read; the kernel's
    // machine type is always the running one.
    static MachineFacts read(const std::filesystem::path& dmiFolder,
                             const std::vector<std::filesystem::path>& osReleaseFiles);
    // The assignments of an os-release file: KEY=value, the value unquoted ("..." or
    // '...') with its backslash escapes undone; comments, blank and malformed lines are
    // skipped.
    static std::map<std::string, std::string> parseOsRelease(std::string_view text);
};

}  // namespace vellora::platform
