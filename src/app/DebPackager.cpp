/*
 * Turns an application bundle into a .deb by running dpkg's own tools over a staged tree. Facts
 * about the bundle come first, then the tree, then the library dependencies, which need the staged
 * binaries, and last the control file that joins all three. Each step's failure ends the run with
 * an outcome that carries that step's message, and dpkg-deb is reached when the earlier checks
 * have passed.
 */
#include "app/DebPackager.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "app/PackageStaging.h"
#include "platform/system/ProgramRun.h"

namespace vellora {

namespace fs = std::filesystem;

namespace {

// What the player and the web view load at run time, which no binary names.
constexpr char kPluginDepends[] = "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good";
// What the runtime opens on first use rather than links (libcurl, libssl, libcrypto), so
// dpkg-shlibdeps does not see it.
constexpr char kOpenedDepends[] = "libcurl4 (>= 7.85), libssl3 (>= 3.0.0)";

// A program's output ends in a newline, which would split the control file's fields: "amd64\n"
// becomes "amd64".
std::string trimmedLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The packages that hold the libraries the tree's programs and plug-ins link, with the
// versions they need, as dpkg-shlibdeps works them out.
std::optional<std::string> sharedLibraryDepends(const fs::path& work, const fs::path& tree,
                                                std::string* problem) {
    std::vector<std::string> args = {"dpkg-shlibdeps", "-O", "--ignore-missing-info",
                                     "--warnings=0"};
    for (const auto& elf : elfFilesUnder(tree)) {
        args.push_back("-e" + elf.string());
    }
    // dpkg-shlibdeps reads a source package's control file, which it needs only to exist.
    std::error_code error;
    fs::create_directories(work / "debian", error);
    std::ofstream(work / "debian/control") << "Source: application\n\nPackage: application\n"
                                              "Architecture: any\n";
    // Run in the work folder, because dpkg-shlibdeps looks for debian/control relative to where it
    // starts.
    const auto ran = platform::ProgramRun::run(args, work);
    if (!ran.started || ran.exitStatus != 0) {
        *problem = "dpkg-shlibdeps could not work out the dependencies: " +
                   trimmedLine(ran.error.empty() ? ran.output : ran.error);
        return std::nullopt;
    }
    // From "shlibs:Depends=libc6 (>= 2.34)" the part after '=' is kept. No such line gives an
    // empty string, which is success without dependencies, while nothing means the tool failed. If
    // no newline follows, the length is huge and substr cuts it to the rest.
    constexpr std::string_view kKey = "shlibs:Depends=";
    const auto at = ran.output.find(kKey);
    return at == std::string::npos
               ? std::string()
               : trimmedLine(ran.output.substr(at + kKey.size(),
                                               ran.output.find('\n', at) - at - kKey.size()));
}

}  // namespace

PackageOutcome DebPackager::package(const PackageOptions& options) {
    std::string problem;
    // True, because the control file has a Maintainer field to fill.
    const auto facts = PackageContents::gather(options, true, &problem);
    if (!facts) {
        return PackageOutcome::failed(problem);
    }
    const auto arch = platform::ProgramRun::run({"dpkg", "--print-architecture"});
    if (!arch.started || arch.exitStatus != 0) {
        return PackageOutcome::failed("dpkg cannot name this machine's architecture: " +
                                      arch.error);
    }
    const std::string architecture = trimmedLine(arch.output);

    PackageStaging staging("deb-" + facts->packageName);
    // The package tree is a subfolder, so the debian/ folder dpkg-shlibdeps needs lies beside it
    // and stays out of the archive.
    const fs::path root = staging.folder() / "root";
    std::string notes;
    if (!PackageContents::stage(*facts, options.bundle, PackageContents::runningRuntime(), root,
                                "/usr", &problem, &notes)) {
        return PackageOutcome::failed(problem);
    }
    const auto libraries = sharedLibraryDepends(staging.folder(), root, &problem);
    if (!libraries) {
        return PackageOutcome::failed(problem);
    }
    std::string depends = *libraries;
    // The separator is left out when nothing was found before, so the field cannot start with a
    // comma.
    for (const std::string_view more : {kOpenedDepends, kPluginDepends}) {
        depends.append(depends.empty() ? "" : ", ").append(more);
    }
    const std::string control = fmt::format(
        "Package: {}\nVersion: {}\nArchitecture: {}\nMaintainer: {}\nDepends: {}\n"
        "Recommends: gstreamer1.0-libav\nSection: web\nPriority: optional\n"
        "Description: {}\n{}",
        facts->packageName, facts->version(), architecture, facts->maintainer, depends,
        facts->synopsis, PackageContents::wrappedDescription(*facts, " "));
    std::error_code error;
    fs::create_directories(root / "DEBIAN", error);
    std::ofstream(root / "DEBIAN/control") << control;
    // Set explicitly because dpkg-deb refuses a control folder with unsuitable permissions, which
    // a strict umask would give it.
    fs::permissions(root / "DEBIAN", fs::perms(0755), error);
    fs::permissions(root / "DEBIAN/control", fs::perms(0644), error);

    fs::create_directories(options.outFolder, error);
    const fs::path file = options.outFolder / fmt::format("{}_{}_{}.deb", facts->packageName,
                                                          facts->version(), architecture);
    // With --root-owner-group the files belong to root once installed, though the packager runs as
    // an ordinary user.
    const auto built = platform::ProgramRun::run(
        {"dpkg-deb", "--root-owner-group", "--build", root.string(), file.string()});
    if (!built.started || built.exitStatus != 0) {
        return PackageOutcome::failed(
            fmt::format("dpkg-deb could not build the package: {}",
                        trimmedLine(built.error.empty() ? built.output : built.error)));
    }
    return {true, fmt::format("made {}{}", file.string(), notes), file, facts->warnings};
}

}  // namespace vellora
