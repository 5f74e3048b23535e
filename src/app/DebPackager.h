#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/PackageContents.h"

namespace vellora {

// What a packager made: the file, or what is wrong and how to fix it.
struct PackageOutcome {
    bool made = false;
    std::string message;
    std::filesystem::path file;
    // What the user should know although the package was made.
    std::vector<std::string> warnings;

    static PackageOutcome failed(std::string why) { return {false, std::move(why), {}, {}}; }
};

// Makes a Debian package of an application bundle that installs from that one file and
// Debian's archive: the tree of PackageContents under /usr, with this vellora as the
// application's own runtime. Its dependencies are what dpkg-shlibdeps finds the binaries
// need, and the GStreamer plug-ins the media player loads. dpkg-deb builds the archive.
class DebPackager {
  public:
    static PackageOutcome package(const PackageOptions& options);
};

}  // namespace vellora
