#include "app/DebPackager.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "app/AppBundleCheck.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/ProgramRun.h"
#include "shell/VLRVersion.h"

namespace vellora {

namespace fs = std::filesystem;

namespace {

using platform::Json;

// Must stay in ascending order: package() takes the first size that is at least the image's larger
// side and falls back to the last one.
constexpr std::array kIconSizes = {16, 22, 24, 32, 48, 64, 96, 128, 192, 256, 512};

// A missing key and a value of another type both read as empty. A version stored as a number in
// Info.plist is therefore treated like no version.
std::string textOf(const Json& info, const char* key) {
    const auto found = info.find(key);
    return found != info.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A letter, then letters, digits, '+', '-' or '.': "my-app" passes, "2go" and "my app" do not.
// desktopEntry() writes schemes without escaping, so this check is also what keeps ';' and line
// breaks out of its MimeType list.
bool isScheme(const std::string& scheme) {
    if (scheme.empty() || std::isalpha(static_cast<unsigned char>(scheme.front())) == 0) {
        return false;
    }
    for (const char c : scheme) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// CFBundleURLTypes' schemes, in lower case; ones that are not URL schemes are left out.
std::vector<std::string> urlSchemes(const Json& info) {
    std::vector<std::string> schemes;
    const auto types = info.find("CFBundleURLTypes");
    if (types == info.end() || !types->is_array()) {
        return schemes;
    }
    // A malformed type or scheme is passed over and the remaining ones still count. Duplicates are
    // kept.
    for (const auto& type : *types) {
        const auto list = type.is_object() ? type.find("CFBundleURLSchemes") : type.end();
        if (!type.is_object() || list == type.end() || !list->is_array()) {
            continue;
        }
        for (const auto& scheme : *list) {
            if (!scheme.is_string()) {
                continue;
            }
            std::string lower = scheme.get<std::string>();
            // Scheme names do not depend on case, so "MyApp" becomes "myapp" and later
            // "x-scheme-handler/myapp;". The cast to unsigned char is needed because tolower is
            // undefined for negative values.
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (isScheme(lower)) {
                schemes.push_back(lower);
            }
        }
    }
    return schemes;
}

// A value in a desktop entry: one line, with the format's escapes.
std::string desktopValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                // Other control characters are dropped. The comparison is unsigned so that the
                // bytes of UTF-8 letters, 0x80 and up, are kept; as a signed char they would be
                // negative and vanish.
                if (static_cast<unsigned char>(c) >= 0x20) {
                    out += c;
                }
        }
    }
    return out;
}

// The width and height of a PNG file, from its header.
std::optional<std::pair<int, int>> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 24> header{};
    // A file shorter than 24 bytes fails here: 8 for the signature, 8 for the first chunk's length
    // and type, then 4 each for width and height.
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) {
        return std::nullopt;
    }
    static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                                '\r', '\n', 0x1a, '\n'};
    if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) {
        return std::nullopt;
    }
    // Reads four bytes as a big-endian number: 00 00 02 00 gives 2 * 256 = 512. The first byte is
    // widened to unsigned before its shift by 24, which could overflow a signed int.
    const auto at = [&](std::size_t i) {
        return static_cast<int>((std::uint32_t(header[i]) << 24) | (header[i + 1] << 16) |
                                (header[i + 2] << 8) | header[i + 3]);
    };
    return std::pair{at(16), at(20)};
}

bool writeFile(const fs::path& path, const std::string& text, fs::perms perms) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the result is read makes a failed flush, such as on a full disk, show in the
    // stream's state.
    out.close();
    fs::permissions(path, perms, error);
    return !error && static_cast<bool>(out);
}

// Copies the bundle's folders and regular files; symbolic links and other special files
// are not the application's content and could point anywhere, so they stay behind.
bool copyBundle(const fs::path& from, const fs::path& to, std::string& problem) {
    std::error_code error;
    fs::create_directories(to, error);
    // The error-code overloads keep file system failures from throwing. A failed increment ends
    // the loop with error still set, and the check after the loop reports it.
    for (auto it = fs::recursive_directory_iterator(from, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const auto relative = it->path().lexically_relative(from);
        // symlink_status does not follow links, so a link to a file is seen as a link and left
        // out. Plain status would report its target and let it be copied.
        const auto status = it->symlink_status(error);
        if (fs::is_directory(status)) {
            fs::create_directories(to / relative, error);
            fs::permissions(to / relative, fs::perms(0755), error);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(it->path(), to / relative, fs::copy_options::overwrite_existing, error);
            fs::permissions(to / relative, fs::perms(0644), error);
        } else {
            // A skipped entry is not a failure: the line is added to problem, which package()
            // appends to its success message.
            problem += fmt::format("\n  left out {} (not a regular file)", relative.string());
        }
        // Leave before the loop's increment runs, since a successful increment would clear the
        // error.
        if (error) {
            break;
        }
    }
    if (error) {
        problem = "cannot copy the bundle: " + error.message();
        return false;
    }
    return true;
}

}  // namespace

// Works on the converted text, so "com.Example.My_App" gives "com.example.my-app". Names under two
// characters, or not starting with a letter or digit, are refused; the length test comes first and
// also keeps front() off an empty string.
std::optional<std::string> DebPackager::packageNameFor(std::string_view identifier) {
    std::string name;
    for (const char c : identifier) {
        name += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name.size() < 2 || std::isalnum(static_cast<unsigned char>(name.front())) == 0) {
        return std::nullopt;
    }
    for (const char c : name) {
        if (!(std::islower(static_cast<unsigned char>(c)) ||
              std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-')) {
            return std::nullopt;
        }
    }
    return name;
}

std::optional<std::string> DebPackager::debianVersion(const std::string& shortVersion,
                                                      const std::string& bundleVersion) {
    // A bundle without a version is packaged as 0.1.0. A hyphen is refused in the upstream part
    // because Debian reads what follows the last hyphen as the revision.
    const std::string upstream = shortVersion.empty() ? "0.1.0" : shortVersion;
    if (std::isdigit(static_cast<unsigned char>(upstream.front())) == 0) {
        return std::nullopt;
    }
    for (const char c : upstream) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '+' && c != '~') {
            return std::nullopt;
        }
    }
    // "1.2.3" with build "45" gives "1.2.3-45"; with build "45.1" it stays "1.2.3". The empty test
    // is needed because all_of is true for an empty range and would leave a trailing hyphen.
    const bool numericBuild = !bundleVersion.empty() && bundleVersion.size() <= 9 &&
                              std::all_of(bundleVersion.begin(), bundleVersion.end(), [](char c) {
                                  return std::isdigit(static_cast<unsigned char>(c)) != 0;
                              });
    return numericBuild ? upstream + "-" + bundleVersion : upstream;
}

// The %u in Exec passes at most one URL, which the launcher receives as $1. package() gives the
// bundle identifier as windowClass, the same value run() in main.cpp sets as the window's
// application id, so a desktop can match the window to this entry.
std::string DebPackager::desktopEntry(const std::string& packageName,
                                      const std::string& displayName,
                                      const std::string& windowClass, bool hasIcon,
                                      const std::vector<std::string>& schemes) {
    std::string entry = fmt::format(
        "[Desktop Entry]\nType=Application\nVersion=1.5\nName={}\nExec=/usr/bin/{} %u\n"
        "StartupWMClass={}\nTerminal=false\nCategories=Utility;\n",
        desktopValue(displayName), packageName, desktopValue(windowClass));
    if (hasIcon) {
        entry += fmt::format("Icon={}\n", packageName);
    }
    if (!schemes.empty()) {
        entry += "MimeType=";
        for (const auto& scheme : schemes) {
            entry += "x-scheme-handler/" + scheme + ";";
        }
        entry += "\n";
    }
    return entry;
}

DebPackager::Outcome DebPackager::package(const PackageOptions& options) {
    std::string problem;
    const auto facts = checkAppBundle(options.bundle, &problem);
    if (!facts) {
        return {false, problem, {}};
    }
    const auto name = packageNameFor(facts->identifier);
    if (!name) {
        return {false,
                fmt::format("the bundle identifier {} cannot name a Debian package: use letters, "
                            "digits, '.', '-' and '_' (CFBundleIdentifier in Info.plist)",
                            facts->identifier),
                {}};
    }
    // Without a readable Info.plist this stays an empty object, which textOf() and urlSchemes()
    // take as no values.
    Json info = Json::object();
    if (fs::exists(options.bundle / "Info.plist")) {
        info = platform::PropertyList::read(options.bundle / "Info.plist").value_or(Json::object());
    }
    const auto version =
        debianVersion(textOf(info, "CFBundleShortVersionString"), textOf(info, "CFBundleVersion"));
    if (!version) {
        return {false,
                fmt::format("the version '{}' is not one Debian accepts: start with a digit, then "
                            "digits, letters, '.', '+' or '~' (CFBundleShortVersionString)",
                            textOf(info, "CFBundleShortVersionString")),
                {}};
    }

    // The process id keeps two packagings of one application at the same time apart; a leftover
    // folder of the same name is removed first.
    std::error_code error;
    const fs::path staging =
        fs::temp_directory_path(error) / fmt::format("vellora-package-{}-{}", *name, ::getpid());
    fs::remove_all(staging, error);
    const auto cleanup = [&] { fs::remove_all(staging, error); };

    const fs::path share = staging / "usr/share" / *name;
    if (!copyBundle(options.bundle, share, problem)) {
        cleanup();
        return {false, problem, {}};
    }
    // On success problem holds the skipped entries, not an error. They are kept for the final
    // message.
    const std::string notes = problem;

    // An icon that is no PNG or cannot be copied does not stop the packaging: hasIcon stays false
    // and the desktop entry has no Icon line.
    bool hasIcon = false;
    if (!facts->iconFile.empty()) {
        if (const auto size = pngSize(facts->iconFile)) {
            // The image is filed, not scaled: 100x80 goes to 128x128, 48x20 to 48x48, and
            // 1024x1024 to the largest folder, 512x512.
            const int side = std::max(size->first, size->second);
            int folder = kIconSizes.back();
            for (const int candidate : kIconSizes) {
                if (candidate >= side) {
                    folder = candidate;
                    break;
                }
            }
            const auto target = staging / fmt::format("usr/share/icons/hicolor/{}x{}/apps/{}.png",
                                                      folder, folder, *name);
            fs::create_directories(target.parent_path(), error);
            fs::copy_file(facts->iconFile, target, fs::copy_options::overwrite_existing, error);
            fs::permissions(target, fs::perms(0644), error);
            hasIcon = !error;
        }
    }

    // exec replaces the shell, so signals sent to the launcher's process reach vellora itself.
    const std::string launcher = fmt::format(
        "#!/bin/sh\n"
        "# Runs {} with the installed vellora; a URL argument opens the application with it.\n"
        "if [ $# -gt 0 ]; then\n"
        "  exec vellora run /usr/share/{} --device desktop --open-url \"$1\"\n"
        "fi\n"
        "exec vellora run /usr/share/{} --device desktop\n",
        *name, *name, *name);
    // desktopValue() keeps the display name on one line; a raw line break would begin a new field
    // in the control file.
    const std::string control = fmt::format(
        "Package: {}\nVersion: {}\nArchitecture: all\nMaintainer: {} <{}@localhost>\n"
        "Depends: vellora (>= {})\nSection: web\nPriority: optional\n"
        "Description: {}\n A web application run by Vellora.\n",
        *name, *version, *name, *name, kVelloraVersion, desktopValue(facts->displayName));
    const bool written =
        writeFile(staging / "DEBIAN/control", control, fs::perms(0644)) &&
        writeFile(staging / "usr/bin" / *name, launcher, fs::perms(0755)) &&
        writeFile(
            staging / "usr/share/applications" / (*name + ".desktop"),
            desktopEntry(*name, facts->displayName, facts->identifier, hasIcon, urlSchemes(info)),
            fs::perms(0644)) &&
        writeFile(staging / "usr/share/doc" / *name / "copyright",
                  fmt::format("{} is packaged with vellora package.\n", facts->displayName),
                  fs::perms(0644));
    if (!written) {
        cleanup();
        return {false, "cannot write the package's files in " + staging.string(), {}};
    }
    // Folders made by create_directories follow the umask, and dpkg-deb stores the modes it finds.
    // With a umask of 077 the installed folders would be closed to other users. This runs last
    // because the files written above create folders too.
    for (const auto& folder : {staging / "usr", staging / "DEBIAN"}) {
        for (auto it = fs::recursive_directory_iterator(folder, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory()) {
                fs::permissions(it->path(), fs::perms(0755), error);
            }
        }
    }

    fs::create_directories(options.outFolder, error);
    const fs::path file = options.outFolder / fmt::format("{}_{}_all.deb", *name, *version);
    // --root-owner-group records root as the files' owner without the build running as root.
    const auto built = platform::ProgramRun::run(
        {"dpkg-deb", "--root-owner-group", "--build", staging.string(), file.string()});
    // Staging can go before the result is looked at: dpkg-deb has ended and its output is held in
    // built.
    cleanup();
    if (!built.started || built.exitStatus != 0) {
        return {false,
                fmt::format("dpkg-deb could not build the package: {}",
                            built.error.empty() ? built.output : built.error),
                {}};
    }
    return {true, fmt::format("made {}{}", file.string(), notes), file};
}

}  // namespace vellora
