#include "app/RpmPackager.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <fstream>
#include <system_error>

#include "app/PackageStaging.h"
#include "platform/system/ProgramRun.h"

namespace vellora {

namespace fs = std::filesystem;

namespace {

constexpr char kPluginRequires[] = "gstreamer1-plugins-base, gstreamer1-plugins-good";
// What the runtime opens on first use rather than links, by soname as rpmbuild names
// what a binary links.
constexpr const char* kOpenedRequires = sizeof(void*) == 8
                                            ? "libcurl.so.4()(64bit), libssl.so.3()(64bit), "
                                              "libcrypto.so.3()(64bit)"
                                            : "libcurl.so.4, libssl.so.3, libcrypto.so.3";

// A line of a spec file: "%" would start a macro.
std::string specText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

// A path in %files, quoted: the tree's own names are made by the packager, and folders
// go whole, so the bundle's file names never reach the spec.
std::string filesEntry(const fs::path& path) {
    return fmt::format("\"{}\"", specText(path.string()));
}

}  // namespace

PackageOutcome RpmPackager::package(const PackageOptions& options) {
    std::string problem;
    const auto facts = PackageContents::gather(options, true, &problem);
    if (!facts) {
        return PackageOutcome::failed(problem);
    }
    utsname machine{};
    ::uname(&machine);
    const std::string architecture = machine.machine;

    PackageStaging staging("rpm-" + facts->packageName);
    const fs::path root = staging.folder() / "root";
    std::string notes;
    if (!PackageContents::stage(*facts, options.bundle, PackageContents::runningRuntime(), root,
                                "/usr", &problem, &notes)) {
        return PackageOutcome::failed(problem);
    }
    std::error_code error;
    // RPM keeps its own changelog; the Debian one stays out of this package.
    fs::remove(root / "usr/share/doc" / facts->packageName / "changelog.Debian.gz", error);

    const std::string name = facts->packageName;
    std::string files =
        fmt::format("{}\n{}\n{}\n", filesEntry("/usr/lib/" + name), filesEntry("/usr/bin/" + name),
                    filesEntry("/usr/share/doc/" + name));
    for (const auto& path :
         {fs::path("/usr/share/applications") / (facts->identifier + ".desktop"),
          fs::path("/usr/share/metainfo") / (facts->identifier + ".metainfo.xml"),
          fs::path("/usr/share/icons/hicolor") / facts->iconPath()}) {
        files += filesEntry(path) + "\n";
    }
    std::string description;
    for (const auto& paragraph : facts->paragraphs) {
        description += fmt::format("{}{}\n", description.empty() ? "" : "\n", specText(paragraph));
    }
    const std::string spec = fmt::format(
        "Name: {}\nVersion: {}\nRelease: {}\nSummary: {}\nLicense: {}\nPackager: {}\n"
        "Requires: {}\nRequires: {}\n"
        // The runtime's build id is the same in every application that carries this
        // runtime: its links would clash between two such packages.
        "%define _build_id_links none\n"
        "%global debug_package %{{nil}}\n"
        // The tree is laid out and stripped already.
        "%global __os_install_post %{{nil}}\n"
        "\n%description\n{}\n%install\ncp -a \"{}/.\" \"%{{buildroot}}/\"\n"
        "\n%files\n{}",
        name, facts->upstreamVersion, facts->revision, specText(facts->synopsis),
        specText(facts->license), specText(facts->maintainer), kOpenedRequires, kPluginRequires,
        description, root.string(), files);
    const fs::path specFile = staging.folder() / (name + ".spec");
    std::ofstream(specFile) << spec;

    fs::create_directories(options.outFolder, error);
    const fs::path out = fs::absolute(options.outFolder, error);
    const auto built = platform::ProgramRun::run({
        "rpmbuild",
        "-bb",
        "--define",
        "_topdir " + (staging.folder() / "rpmbuild").string(),
        "--define",
        "_rpmdir " + out.string(),
        "--define",
        "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm",
        "--target",
        architecture,
        specFile.string(),
    });
    if (!built.started || built.exitStatus != 0) {
        return PackageOutcome::failed(
            fmt::format("rpmbuild could not build the package: {}",
                        built.error.empty() ? built.output : built.error));
    }
    const fs::path file = out / fmt::format("{}-{}-{}.{}.rpm", name, facts->upstreamVersion,
                                            facts->revision, architecture);
    return {true, fmt::format("made {}{}", file.string(), notes), file, facts->warnings};
}

}  // namespace vellora
