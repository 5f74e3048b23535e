/*
 * Writes a folder that flatpak-builder can build from: the bundle, a few desktop files and a JSON
 * manifest naming the modules to compile. It borrows the staging that system packages use, moves
 * the useful files out of that tree into the output folder, then deletes the tree. The manifest's
 * build commands put those files back at the places the staging had given them, so the file names
 * and the /app prefix here must agree with PackageContents::stage.
 */
#include "app/FlatpakManifest.h"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

#include "platform/foundation/Json.h"

#ifndef VELLORA_SOURCE_DIR
// A build can define this as the folder of vellora's sources; --source takes precedence over it
// when given.
#define VELLORA_SOURCE_DIR ""
#endif

namespace vellora {

namespace fs = std::filesystem;

namespace {

using platform::Json;

// Text rather than a number, since it names a branch of the runtime. The modules built below
// supply what this runtime lacks, so the version and the module list belong together.
constexpr char kRuntimeVersion[] = "46";

// Describes one library that flatpak-builder fetches at a fixed tag and builds with the named
// build system. The array calls are spelled out because the JSON library reads a braced list of
// string-and-value pairs as an object, and a list with a single source has to stay a list.
Json gitModule(const char* name, const char* buildsystem, const char* url, const char* tag,
               Json configOptions) {
    return Json{{"name", name},
                {"buildsystem", buildsystem},
                {"config-opts", std::move(configOptions)},
                {"sources", Json::array({Json{{"type", "git"}, {"url", url}, {"tag", tag}}})}};
}

// A CMakeLists.txt alone would match any CMake project, so the program's main file is asked for
// too. With the error argument, a folder that is missing or unreadable counts as "no" instead of
// throwing.
bool isVelloraSource(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / "CMakeLists.txt", error) &&
           fs::is_regular_file(folder / "src/app/main.cpp", error);
}

}  // namespace

PackageOutcome FlatpakManifest::write(const PackageOptions& options) {
    std::string problem;
    // False, because the manifest has no maintainer to name; the facts may then come back with an
    // empty one. A --maintainer that is given but malformed is still refused.
    const auto facts = PackageContents::gather(options, false, &problem);
    if (!facts) {
        return PackageOutcome::failed(problem);
    }
    std::error_code error;
    // Made absolute because the path is written into the manifest, where a relative one would be
    // taken from the manifest's folder and not from where vellora was started.
    const fs::path source =
        fs::absolute(options.source.value_or(fs::path(VELLORA_SOURCE_DIR)), error);
    if (!isVelloraSource(source)) {
        return PackageOutcome::failed(
            "a Flatpak builds vellora from its sources: give --source DIR, the folder "
            "with vellora's CMakeLists.txt");
    }

    // The bundle and the sources have passed their checks by now, so a mistaken argument leaves an
    // earlier result alone. After this point the whole <id>.flatpak folder is replaced, including
    // anything edited in it by hand; leftovers would also stop the renames below, as a folder
    // cannot be renamed onto one that has content.
    const fs::path out = options.outFolder / (facts->identifier + ".flatpak");
    fs::remove_all(out, error);
    std::string notes;
    // The same files as the system packages, laid out under /app; the launcher, desktop
    // entry, metainfo and icon go into the manifest's folder from there.
    const fs::path tree = out / "tree";
    if (!PackageContents::stage(*facts, options.bundle, {}, tree, "/app", &problem, &notes)) {
        return PackageOutcome::failed(problem);
    }
    // The prefix "/app" was laid out below the tree, so its files are in tree/app. For the package
    // name org.example.demo, the bundle moves from tree/app/lib/org.example.demo/app to app in the
    // output folder.
    const fs::path app = tree / "app";
    const std::string name = facts->packageName;
    fs::rename(app / "lib" / name / "app", out / "app", error);
    // The icon path holds a size folder, as in 128x128/apps/org.example.demo.png. The file sits
    // beside the manifest under its bare name, and the install command further down uses the full
    // path again.
    const std::string icon = fs::path(facts->iconPath()).filename().string();
    fs::rename(app / "bin" / name, out / "launcher.sh", error);
    fs::rename(app / "share/applications" / (facts->identifier + ".desktop"),
               out / (facts->identifier + ".desktop"), error);
    fs::rename(app / "share/metainfo" / (facts->identifier + ".metainfo.xml"),
               out / (facts->identifier + ".metainfo.xml"), error);
    fs::rename(app / "share/icons/hicolor" / facts->iconPath(), out / icon, error);
    if (error) {
        return PackageOutcome::failed("cannot lay out the Flatpak's files: " + error.message());
    }
    // The runtime inside the Flatpak is built against the GNOME runtime's libraries.
    fs::remove_all(tree, error);

    // The launcher looks for the runtime and the bundle in ../lib/<name> seen from its own place
    // in /app/bin, so both modules below install into this folder. Modules are built in the order
    // listed: the libraries come before vellora, which finds them through CMAKE_PREFIX_PATH=/app.
    const std::string lib = "/app/lib/" + name;
    Json manifest = {
        {"app-id", facts->identifier},
        {"runtime", "org.gnome.Platform"},
        {"runtime-version", kRuntimeVersion},
        {"sdk", "org.gnome.Sdk"},
        {"command", name},
        {"finish-args",
         // Windows on Wayland or X11, GL, the network for the page and the HTTP plug-ins,
         // sound for the player. Opening files and mail goes through the desktop portals,
         // which need no permission.
         Json::array({"--socket=wayland", "--socket=fallback-x11", "--share=ipc", "--device=dri",
                      "--share=network", "--socket=pulseaudio"})},
        {"cleanup", Json::array({"/include", "/lib/pkgconfig", "/lib/cmake", "/share/pkgconfig",
                                 "*.a", "*.la"})},
        {"modules",
         Json::array({
             gitModule("fmt", "cmake-ninja", "https://github.com/fmtlib/fmt.git", "10.2.1",
                       Json::array({"-DFMT_TEST=OFF", "-DFMT_DOC=OFF",
                                    "-DCMAKE_POSITION_INDEPENDENT_CODE=ON"})),
             gitModule("nlohmann-json", "cmake-ninja", "https://github.com/nlohmann/json.git",
                       "v3.11.3", Json::array({"-DJSON_BuildTests=OFF"})),
             gitModule("libplist", "autotools", "https://github.com/libimobiledevice/libplist.git",
                       "2.6.0", Json::array({"--without-cython"})),
             gitModule("uriparser", "cmake-ninja", "https://github.com/uriparser/uriparser.git",
                       "uriparser-0.9.8",
                       Json::array({"-DURIPARSER_BUILD_TESTS=OFF", "-DURIPARSER_BUILD_DOCS=OFF"})),
             gitModule("poppler", "cmake-ninja",
                       "https://gitlab.freedesktop.org/poppler/poppler.git", "poppler-24.02.0",
                       Json::array({"-DENABLE_UNSTABLE_API_ABI_HEADERS=ON", "-DENABLE_QT5=OFF",
                                    "-DENABLE_QT6=OFF", "-DENABLE_BOOST=OFF", "-DENABLE_GPGME=OFF",
                                    "-DENABLE_NSS3=OFF", "-DENABLE_LIBOPENJPEG=none",
                                    "-DENABLE_CPP=OFF", "-DENABLE_GLIB=OFF", "-DENABLE_UTILS=OFF",
                                    "-DBUILD_GTK_TESTS=OFF", "-DBUILD_CPP_TESTS=OFF",
                                    "-DBUILD_MANUAL_TESTS=OFF", "-DENABLE_LIBTIFF=OFF"})),
             Json{{"name", "vellora"},
                  {"buildsystem", "simple"},
                  {"build-commands",
                   Json::array({"cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "
                                "-DVELLORA_TESTS=OFF -DCMAKE_PREFIX_PATH=/app",
                                "cmake --build build --target vellora",
                                fmt::format("install -Dm755 build/vellora {}/vellora", lib)})},
                  // Build folders and history are no part of the sources.
                  {"sources", Json::array({Json{{"type", "dir"},
                                                {"path", source.string()},
                                                {"skip", Json::array({"build", ".git"})}}})}},
             Json{
                 {"name", facts->identifier},
                 {"buildsystem", "simple"},
                 {"build-commands", Json::array({
                                        fmt::format("install -Dm755 launcher.sh /app/bin/{}", name),
                                        fmt::format("mkdir -p {0} && cp -r app {0}/app", lib),
                                        fmt::format("install -Dm644 {0}.desktop "
                                                    "/app/share/applications/{0}.desktop",
                                                    facts->identifier),
                                        fmt::format("install -Dm644 {0}.metainfo.xml "
                                                    "/app/share/metainfo/{0}.metainfo.xml",
                                                    facts->identifier),
                                        fmt::format("install -Dm644 {} /app/share/icons/hicolor/{}",
                                                    icon, facts->iconPath()),
                                    })},
                 {"sources",
                  Json::array({
                      Json{{"type", "dir"}, {"path", "app"}, {"dest", "app"}},
                      Json{{"type", "file"}, {"path", "launcher.sh"}},
                      Json{{"type", "file"}, {"path", facts->identifier + ".desktop"}},
                      Json{{"type", "file"}, {"path", facts->identifier + ".metainfo.xml"}},
                      Json{{"type", "file"}, {"path", icon}},
                  })}},
         })},
    };
    // The manifest has to stand beside app, launcher.sh and the other files, because its sources
    // name them by paths relative to itself.
    const fs::path file = out / (facts->identifier + ".json");
    std::ofstream(file) << manifest.dump(2) << '\n';
    // An output stream that cannot open its file does not throw, so the file is looked for
    // afterwards.
    if (!fs::is_regular_file(file, error)) {
        return PackageOutcome::failed("cannot write " + file.string());
    }
    // The notes start with a line break of their own when there are any, so they follow the file
    // name without a separator. The suggested build folder lies inside the output folder, which
    // the next run clears.
    return {true,
            fmt::format("wrote {}{}\nBuild and install it with:  flatpak-builder --user "
                        "--install-deps-from=flathub --install {}/build {}",
                        file.string(), notes, out.string(), file.string()),
            file, facts->warnings};
}

}  // namespace vellora
