/*
 * Collects what a package says about an application and lays out its files, for the Debian and the
 * Flatpak packagers alike. PackageContents::gather reads the bundle, Info.plist, the options and
 * the environment, and turns them into a PackageFacts whose texts are cleaned and whose gaps are
 * filled with defaults or reported. PackageContents::stage then writes the tree from those facts,
 * so it relies on the checks made there and does not repeat them. Problems that stop the packaging
 * go to the problem string, things the user should merely know go to warnings or notes.
 */
#include "app/PackageContents.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <system_error>

#include "app/AppBundleCheck.h"
#include "app/AppCreator.h"
#include "platform/foundation/MarkupText.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/ProgramRun.h"
#include "shell/VLRVersion.h"

namespace vellora {

namespace fs = std::filesystem;

namespace {

using platform::Json;

// Kept in ascending order: PackageFacts::iconPath takes the first size that is large enough and
// uses the last one as the largest.
constexpr std::array kIconSizes = {16, 22, 24, 32, 48, 64, 96, 128, 192, 256, 512};

// The freedesktop menu's main categories.
const std::set<std::string, std::less<>> kMainCategories = {
    "AudioVideo", "Audio",  "Video",   "Development", "Education", "Game",   "Graphics",
    "Network",    "Office", "Science", "Settings",    "System",    "Utility"};

// Shown when the application has no icon of its own: a rounded square with a window.
constexpr char kDefaultIcon[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
<rect x="8" y="8" width="112" height="112" rx="24" fill="#3a6ea5"/>
<rect x="28" y="34" width="72" height="60" rx="6" fill="#ffffff"/>
<rect x="28" y="34" width="72" height="12" rx="4" fill="#cfdcea"/>
</svg>
)";

// A missing key and a value of another type both give an empty string, so callers handle a single
// case.
std::string textOf(const Json& info, const char* key) {
    const auto found = info.find(key);
    return found != info.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of white space alone has no first character to count from, so it is answered before the
    // subtraction below. For " a b " the first is at 1 and the last at 3, which gives a length of
    // 3 and "a b".
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Runs of white space as one space; control characters dropped.
std::string oneLine(std::string_view text) {
    // White space is remembered and written just before the next visible character, so it vanishes
    // at both ends: " a \n b " gives "a b". Bytes from 0x80 up are kept, which lets UTF-8 through.
    // The formats written below are line-based, and a line break left in a name or summary could
    // start a field of its own.
    std::string out;
    bool space = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !out.empty();
        } else if (byte >= 0x20 && byte != 0x7f) {
            if (space) {
                out += ' ';
                space = false;
            }
            out += c;
        }
    }
    return out;
}

// Paragraphs are separated by blank lines; each is one line of text.
std::vector<std::string> paragraphsOf(std::string_view text) {
    std::vector<std::string> paragraphs;
    std::string current;
    std::size_t start = 0;
    // The comparison includes the end so that text after the last newline, even none, is seen as a
    // line; start then passes the size and the loop ends. "A\nb\n\nC" gives "A b" and "C", and
    // several blank lines in a row make no empty paragraph.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string line = trimmed(text.substr(start, end - start));
        if (line.empty()) {
            if (!current.empty()) {
                paragraphs.push_back(oneLine(current));
                current.clear();
            }
        } else {
            current += (current.empty() ? "" : " ") + line;
        }
        start = end + 1;
    }
    // The last paragraph usually has no blank line after it to close it.
    if (!current.empty()) {
        paragraphs.push_back(oneLine(current));
    }
    return paragraphs;
}

// A value in a desktop entry: one line, with the format's escapes.
std::string desktopValue(std::string_view text) {
    std::string out;
    // Line breaks go first, since one inside a value would begin a new key. After that the
    // backslash is the character doubled, because a desktop entry reads it as the start of an
    // escape.
    for (const char c : oneLine(text)) {
        out += c;
        if (c == '\\') {
            out += '\\';
        }
    }
    return out;
}

// One item of a desktop entry's list: no separators of the list inside.
std::string desktopListItem(std::string_view text) {
    std::string out = desktopValue(text);
    // A semicolon ends an item in such a list, so "a;b" becomes the single item "ab" instead of
    // two.
    std::erase(out, ';');
    return out;
}

bool isScheme(const std::string& scheme) {
    // The casts to unsigned char are needed because the character functions are undefined for
    // negative values, which bytes beyond ASCII can be. "my-app" passes, "1app" and an empty
    // string do not. Since ';' and white space are refused, desktopEntry can write schemes into
    // its list as they are.
    if (scheme.empty() || std::isalpha(static_cast<unsigned char>(scheme.front())) == 0) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
    });
}

// CFBundleURLTypes' schemes, in lower case; ones that are not URL schemes are left out.
std::vector<std::string> urlSchemes(const Json& info) {
    std::vector<std::string> schemes;
    const auto types = info.find("CFBundleURLTypes");
    if (types == info.end() || !types->is_array()) {
        return schemes;
    }
    for (const auto& type : *types) {
        // Each level of the property list may have an unexpected shape, and such an entry is
        // skipped rather than failing the package. The lookup is made just for objects, and the
        // check is repeated below before the iterator is compared or used.
        const auto list = type.is_object() ? type.find("CFBundleURLSchemes") : type.end();
        if (!type.is_object() || list == type.end() || !list->is_array()) {
            continue;
        }
        for (const auto& scheme : *list) {
            if (!scheme.is_string()) {
                continue;
            }
            // Lowered before the check, so that "MyApp" is registered as "myapp"; schemes do not
            // depend on case.
            std::string lower = scheme.get<std::string>();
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

// The width and height of a PNG file, from its header.
std::optional<std::pair<int, int>> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The signature takes 8 bytes, the first chunk's length and type another 8, and then come
    // width and height with 4 bytes each, 24 in all. A shorter file gives nothing, which gather
    // also uses to tell that an icon is not a PNG.
    std::array<unsigned char, 24> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) {
        return std::nullopt;
    }
    static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                                '\r', '\n', 0x1a, '\n'};
    if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) {
        return std::nullopt;
    }
    // PNG numbers have their highest byte first: 00 00 01 00 is 256. The first byte is widened to
    // an unsigned type because shifting it by 24 as an int could run into the sign bit.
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
    // Closed before the state is read, because a full disk may show itself no earlier than when
    // the buffered text is flushed. The permissions are set outright so that the caller's umask
    // has no say in them.
    out.close();
    fs::permissions(path, perms, error);
    return !error && static_cast<bool>(out);
}

// Copies the bundle's folders and regular files; symbolic links and other special files
// are not the application's content and could point anywhere, so they stay behind. The
// bundle goes whole, so plug-ins in its plugins/ folder travel with it.
bool copyBundle(const fs::path& from, const fs::path& to, std::string& problem,
                std::string& notes) {
    std::error_code error;
    fs::create_directories(to, error);
    // The iterator is advanced by hand through the overload that reports an error, as the plain ++
    // would throw. Folders come before what they contain, so a file's parent exists by the time it
    // is copied.
    for (auto it = fs::recursive_directory_iterator(from, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const auto relative = it->path().lexically_relative(from);
        // Asks about the entry itself. Following it would report a link's target as a regular file
        // or folder, and links would then be copied rather than reach the last branch.
        const auto status = it->symlink_status(error);
        if (fs::is_directory(status)) {
            fs::create_directories(to / relative, error);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(it->path(), to / relative, fs::copy_options::overwrite_existing, error);
            // Executables (plug-in libraries) keep their execute bit, nothing else does.
            const bool executable = (fs::status(it->path(), error).permissions() &
                                     fs::perms::owner_exec) != fs::perms::none;
            // Modes are reduced to two, so a file that was private to its owner (0600) becomes
            // 0644 and can be read by whoever runs the installed application.
            fs::permissions(to / relative, fs::perms(executable ? 0755 : 0644), error);
        } else {
            // Each note begins with a line break and an indent, because the packagers append the
            // notes straight to their closing message.
            notes += fmt::format("\n  left out {} (not a regular file)", relative.string());
        }
        // Left before the loop advances, since a successful increment would clear the error and
        // the failure would be lost.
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

// The time packages are stamped with: SOURCE_DATE_EPOCH when set, for reproducible builds.
std::tm stampTime() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != 0) {
        // The variable holds seconds since 1970, so 86400 stamps the package with 2 January 1970.
        // The time is broken down as UTC, which keeps the date independent of the machine's time
        // zone.
        now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    }
    std::tm utc{};
    gmtime_r(&now, &utc);
    return utc;
}

// RFC 5322 date, in English whatever the locale, as changelogs need.
std::string changelogDate(const std::tm& t) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The fixed +0000 holds because stampTime gives UTC. The fields of a tm count weekdays from
    // Sunday as 0 and years from 1900: second 0 of 1970 has weekday 4 and year 70, and prints
    // "Thu, 01 Jan 1970 00:00:00 +0000".
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", kDays.at(t.tm_wday), t.tm_mday,
                       kMonths.at(t.tm_mon), t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

// Words of an SPDX expression only; anything else is no licence the metadata can name.
bool looksLikeSpdx(std::string_view text) {
    // Looks at the characters, not at whether the licence exists: "Apache-2.0 OR MIT" passes,
    // "MIT/X11" fails on the slash.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' ||
               c == '+' || c == ' ' || c == '(' || c == ')';
    });
}

}  // namespace

// Gives the icon's place below the hicolor theme. A PNG goes into the smallest standard size that
// holds its longer side: 100 by 60 goes to 128x128, and 1024 by 1024, being larger than all of
// them, to 512x512. Without an icon file the path is that of the default SVG. Staging and the
// Flatpak manifest both ask here, so they agree on where the file is.
std::string PackageFacts::iconPath() const {
    if (iconFile.empty()) {
        return fmt::format("scalable/apps/{}.svg", identifier);
    }
    int folder = kIconSizes.back();
    if (const auto size = pngSize(iconFile)) {
        const int side = std::max(size->first, size->second);
        for (const int candidate : kIconSizes) {
            if (candidate >= side) {
                folder = candidate;
                break;
            }
        }
    }
    return fmt::format("{}x{}/apps/{}.png", folder, folder, identifier);
}

// Debian package names allow lower-case letters, digits, '.', '+' and '-', with at least two
// characters and a letter or digit in front. "org.example.My_App" becomes "org.example.my-app"; an
// identifier with any other character gives nothing. Identifiers that differ just in case, or in
// '_' against '-', share one package name.
std::optional<std::string> PackageContents::packageNameFor(std::string_view identifier) {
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

// Returns the upstream version and the package revision. "1.2.0" with build "45" gives 1.2.0 and
// 45; an empty version with build "1.2.3" gives 0.1.0 and 1, as a build that is not a plain number
// cannot serve as revision. A bad short version is refused, while a bad build number is quietly
// replaced.
std::optional<std::pair<std::string, std::string>> PackageContents::versionOf(
    const std::string& shortVersion, const std::string& bundleVersion) {
    const std::string upstream = shortVersion.empty() ? "0.1.0" : shortVersion;
    // The default above ensures there is a first character to look at.
    if (std::isdigit(static_cast<unsigned char>(upstream.front())) == 0) {
        return std::nullopt;
    }
    // '-' is refused because it separates the upstream version from the revision in a Debian
    // version.
    for (const char c : upstream) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '+' && c != '~') {
            return std::nullopt;
        }
    }
    const bool numericBuild = !bundleVersion.empty() && bundleVersion.size() <= 9 &&
                              std::all_of(bundleVersion.begin(), bundleVersion.end(), [](char c) {
                                  return std::isdigit(static_cast<unsigned char>(c)) != 0;
                              });
    return std::pair{upstream, numericBuild ? bundleVersion : std::string("1")};
}

std::optional<std::string> PackageContents::checkedMaintainer(std::string_view text) {
    const std::string line = oneLine(text);
    // Searching from both ends and comparing shows that there is exactly one '<', and the one '>'
    // has to be the last character. The test for a missing '<' comes first, so back() is not
    // reached with an empty line.
    const auto open = line.rfind('<');
    if (open == std::string::npos || open == 0 || line.back() != '>' || line.find('<') != open ||
        line.find('>') != line.size() - 1) {
        return std::nullopt;
    }
    const std::string name = trimmed(line.substr(0, open));
    const std::string address = line.substr(open + 1, line.size() - open - 2);
    const auto at = address.find('@');
    // The address needs exactly one '@' with something in front of it, and no spaces.
    if (name.empty() || at == std::string::npos || at == 0 ||
        address.find('@', at + 1) != std::string::npos || address.find(' ') != std::string::npos) {
        return std::nullopt;
    }
    // Lowered for the comparisons below; the address that is returned keeps its spelling.
    std::string host = address.substr(at + 1);
    for (char& c : host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The host needs a dot inside it, neither first nor last, and the names a machine gives itself
    // are refused, because a maintainer's address has to be reachable from elsewhere.
    const auto dot = host.find('.');
    if (dot == std::string::npos || dot == 0 || host.back() == '.' || host == "localhost" ||
        host.ends_with(".localhost") || host.ends_with(".localdomain")) {
        return std::nullopt;
    }
    return fmt::format("{} <{}>", name, address);
}

std::optional<std::string> PackageContents::maintainerFrom(const std::optional<std::string>& option,
                                                           const char* fullName,
                                                           const char* email) {
    // An option that was given decides alone: if it is malformed the result is nothing, not the
    // environment's value, so that gather can report the mistake instead of packaging under
    // another name.
    if (option) {
        return checkedMaintainer(*option);
    }
    const std::string address = email != nullptr ? trimmed(email) : std::string();
    // DEBEMAIL may hold the whole "Name <address>" form; the separate name is then not looked at.
    if (address.find('<') != std::string::npos) {
        return checkedMaintainer(address);
    }
    // A null pointer is an unset variable. The address without a name, or the name without an
    // address, is not enough.
    if (fullName == nullptr || address.empty()) {
        return std::nullopt;
    }
    return checkedMaintainer(fmt::format("{} <{}>", trimmed(fullName), address));
}

std::string PackageContents::synopsisOf(std::string_view description) {
    const auto paragraphs = paragraphsOf(description);
    if (paragraphs.empty()) {
        return {};
    }
    std::string first = paragraphs.front();
    // A sentence ends at a mark followed by a space, so "Version 2.0 is out. Try it." is cut after
    // "out." and not inside 2.0. Writing the bound as i + 1 < size also keeps the look at the next
    // character within the text.
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
        if ((first[i] == '.' || first[i] == '!' || first[i] == '?') && first[i + 1] == ' ') {
            first.resize(i + 1);
            break;
        }
    }
    // A package summary carries no full stop at its end; '!' and '?' stay.
    while (!first.empty() && first.back() == '.') {
        first.pop_back();
    }
    constexpr std::size_t kLongest = 80;
    if (first.size() > kLongest) {
        // The limit counts bytes. The text is cut at the last space up to byte 80, but if that
        // space lies before byte 20 or there is none, a cut there would leave too little, and it
        // is made at 80 instead.
        auto cut = first.rfind(' ', kLongest);
        first.resize(cut == std::string::npos || cut < 20 ? kLongest : cut);
        // Not in the middle of a UTF-8 sequence.
        while (!first.empty() && (static_cast<unsigned char>(first.back()) & 0xc0) == 0x80) {
            first.pop_back();
        }
        // Once the continuation bytes are gone the sequence's first byte, 0xc0 or higher, is at
        // the end, and without its tail it would not be valid UTF-8.
        while (!first.empty() && static_cast<unsigned char>(first.back()) >= 0xc0) {
            first.pop_back();
        }
        first = trimmed(first);
    }
    return first;
}

std::vector<std::string> PackageContents::categoriesFrom(std::string_view list,
                                                         std::vector<std::string>& warnings) {
    std::vector<std::string> categories;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find_first_of(";,", start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        const std::string name = trimmed(list.substr(start, end - start));
        // Moved on before the tests, because the continue below would otherwise look at the same
        // item for ever.
        start = end + 1;
        // Empty items and repeats are dropped without a warning: "Game;;Game, X-Foo" gives Game
        // and X-Foo, in the order written.
        if (name.empty() ||
            std::find(categories.begin(), categories.end(), name) != categories.end()) {
            continue;
        }
        // Names starting with "X-" are the desktop format's room for private categories; a bare
        // "X-" does not count as one.
        const bool extension =
            name.starts_with("X-") && name.size() > 2 &&
            std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
            });
        if (kMainCategories.contains(name) || extension) {
            categories.push_back(name);
        } else {
            warnings.push_back(fmt::format(
                "vellora: the desktop category '{}' is left out: use main categories "
                "(AudioVideo, Audio, Video, Development, Education, Game, Graphics, Network, "
                "Office, Science, Settings, System, Utility) or X- names",
                oneLine(name)));
        }
    }
    return categories;
}

std::optional<PackageFacts> PackageContents::gather(const PackageOptions& options,
                                                    bool needsMaintainer, std::string* problem) {
    // checkAppBundle fills in the problem itself, so its message is passed on as it is.
    const auto facts = checkAppBundle(options.bundle, problem);
    if (!facts) {
        return std::nullopt;
    }
    PackageFacts out;
    out.identifier = facts->identifier;
    if (!AppCreator::isValidIdentifier(out.identifier)) {
        *problem = fmt::format(
            "the application id '{}' cannot name a desktop application: {} "
            "(CFBundleIdentifier in Info.plist, or config.xml's widget id)",
            oneLine(out.identifier), AppCreator::kIdentifierRule);
        return std::nullopt;
    }
    // A valid id always makes a valid package name.
    out.packageName = *packageNameFor(out.identifier);

    // Starts as an empty object, and stays one if Info.plist is absent or cannot be read. The
    // lookups below then find nothing: the version becomes 0.1.0 with revision 1, and no URL
    // schemes are registered.
    Json info = Json::object();
    if (fs::exists(options.bundle / "Info.plist")) {
        info = platform::PropertyList::read(options.bundle / "Info.plist").value_or(Json::object());
    }
    const auto version =
        versionOf(textOf(info, "CFBundleShortVersionString"), textOf(info, "CFBundleVersion"));
    if (!version) {
        *problem = fmt::format(
            "the version '{}' is not one packages accept: start with a digit, then digits, "
            "letters, '.', '+' or '~' (CFBundleShortVersionString)",
            oneLine(textOf(info, "CFBundleShortVersionString")));
        return std::nullopt;
    }
    out.upstreamVersion = version->first;
    out.revision = version->second;
    out.displayName = oneLine(facts->displayName);

    const auto maintainer =
        maintainerFrom(options.maintainer, std::getenv("DEBFULLNAME"), std::getenv("DEBEMAIL"));
    // Without a usable maintainer, packaging stops if the package needs one or if --maintainer was
    // given and is malformed. Otherwise the field stays empty, and later steps have to expect
    // that.
    if (maintainer) {
        out.maintainer = *maintainer;
    } else if (needsMaintainer || options.maintainer) {
        *problem = options.maintainer
                       ? fmt::format("--maintainer '{}' is not 'Full Name <address@host.domain>'",
                                     oneLine(*options.maintainer))
                       : std::string(
                             "a package needs a maintainer: give --maintainer 'Full Name "
                             "<address@host.domain>', or set DEBFULLNAME and DEBEMAIL");
        return std::nullopt;
    }

    out.synopsis = synopsisOf(facts->description);
    out.paragraphs = paragraphsOf(facts->description);
    // Covers a missing description and also one that is nothing but full stops. Summary and
    // paragraphs are replaced together, so they cannot contradict each other.
    if (out.synopsis.empty()) {
        out.synopsis = "web application with native plug-ins in a WebKit window";
        out.paragraphs = {
            fmt::format("{} is a web application that runs in a WebKitGTK window and reaches the "
                        "desktop through native plug-ins.",
                        out.displayName)};
        out.warnings.push_back(
            "vellora: config.xml has no <description>: the package describes the application "
            "in general words; write one (its first sentence is the summary)");
    }
    // Added after the general text may have replaced the paragraphs, so that it closes the
    // description in both cases.
    out.paragraphs.push_back(fmt::format(
        "The package carries its own copy of the Vellora {} runtime.", kVelloraVersion));

    const std::string holder = oneLine(facts->author);
    // The first that is known of config.xml's author, the maintainer's name without the address,
    // and the application's name.
    out.developer = !holder.empty() ? holder
                    : !out.maintainer.empty()
                        ? trimmed(out.maintainer.substr(0, out.maintainer.find('<')))
                        : out.displayName;
    const std::string license = oneLine(facts->license);
    out.license = looksLikeSpdx(license) ? license : "LicenseRef-proprietary";
    // A warning is given when a licence was written and could not be used; a missing one gets the
    // default without a word.
    if (!license.empty() && out.license != license) {
        out.warnings.push_back(
            fmt::format("vellora: config.xml's <license> '{}' is not an SPDX licence name, so the "
                        "metadata says LicenseRef-proprietary",
                        license));
    }

    const auto preference = [&](const char* name) {
        const auto found = facts->preferences.find(name);
        return found != facts->preferences.end() ? found->second : std::string();
    };
    out.categories = categoriesFrom(preference("desktopcategories"), out.warnings);
    // Menus sort by main categories, so an application with none, or with X- names alone, gets one
    // in front: "X-Foo" becomes Utility and X-Foo.
    if (std::none_of(out.categories.begin(), out.categories.end(),
                     [](const std::string& c) { return kMainCategories.contains(c); })) {
        out.categories.insert(out.categories.begin(), "Utility");
    }
    {
        const std::string keywords = preference("desktopkeywords");
        std::size_t start = 0;
        while (start <= keywords.size()) {
            auto end = keywords.find_first_of(";,", start);
            if (end == std::string::npos) {
                end = keywords.size();
            }
            // Cleaned here so that an item with nothing left in it is dropped rather than listed
            // as an empty keyword.
            const std::string word = desktopListItem(trimmed(keywords.substr(start, end - start)));
            if (!word.empty()) {
                out.keywords.push_back(word);
            }
            start = end + 1;
        }
    }
    out.urlSchemes = urlSchemes(info);

    // The file is set just when its PNG header can be read. An empty iconFile is the sign for the
    // default icon, and both iconPath and stage go by it, so the extension in the path and the
    // content written match.
    if (!facts->iconFile.empty() && pngSize(facts->iconFile)) {
        out.iconFile = facts->iconFile;
    } else {
        out.warnings.push_back(
            facts->iconFile.empty()
                ? "vellora: the application has no icon (CFBundleIconFile in Info.plist, or "
                  "<icon src> in config.xml): the package shows a default one"
                : "vellora: the application's icon is not a PNG file: the package shows a "
                  "default one");
    }
    return out;
}

fs::path PackageContents::runningRuntime() {
    std::error_code error;
    // On Linux this link leads to the binary of the running process, so the package carries the
    // same runtime that makes it.
    return fs::read_symlink("/proc/self/exe", error);
}

// The %u passes one URL, or nothing, to the launcher, which hands it on with --open-url. The
// command stands unquoted, as it is built from the prefix and a package name that cannot contain
// spaces. The Icon value is the identifier without folder or extension, which is how the theme
// finds the file that iconPath places.
std::string PackageContents::desktopEntry(const PackageFacts& facts, const std::string& command) {
    std::string entry = fmt::format(
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName={}\nComment={}\nExec={} %u\n"
        "Icon={}\nTerminal=false\nStartupNotify=true\nStartupWMClass={}\nCategories=",
        desktopValue(facts.displayName), desktopValue(facts.synopsis), command, facts.identifier,
        facts.identifier);
    for (const auto& category : facts.categories) {
        // Each item is closed by ';', the last one too, as the format's lists require.
        entry += category + ";";
    }
    entry += "\n";
    if (!facts.keywords.empty()) {
        entry += "Keywords=";
        for (const auto& keyword : facts.keywords) {
            entry += desktopListItem(keyword) + ";";
        }
        entry += "\n";
    }
    // Makes the application a handler for its schemes: "myapp" is written as
    // "x-scheme-handler/myapp;". Like Keywords, the line is left out when there is nothing to
    // list.
    if (!facts.urlSchemes.empty()) {
        entry += "MimeType=";
        for (const auto& scheme : facts.urlSchemes) {
            entry += "x-scheme-handler/" + scheme + ";";
        }
        entry += "\n";
    }
    return entry;
}

std::string PackageContents::metainfo(const PackageFacts& facts) {
    const std::tm t = stampTime();
    std::string description;
    // Texts from the bundle are escaped before they enter the XML, since an '&' or '<' in a
    // description would make the file unreadable.
    for (const auto& paragraph : facts.paragraphs) {
        description += fmt::format("    <p>{}</p>\n", platform::escapeMarkup(paragraph));
    }
    std::string keywords;
    for (const auto& keyword : facts.keywords) {
        keywords += fmt::format("    <keyword>{}</keyword>\n", platform::escapeMarkup(keyword));
    }
    std::string categories;
    for (const auto& category : facts.categories) {
        categories +=
            fmt::format("    <category>{}</category>\n", platform::escapeMarkup(category));
    }
    // The launchable entry has to equal the name under which stage writes the desktop file, or
    // software centres cannot connect the two. The keywords element is left out when it would be
    // empty. Months in a tm count from 0 and years from 1900, hence the additions in the release
    // date.
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<component type=\"desktop-application\">\n"
        "  <id>{}</id>\n"
        "  <metadata_license>FSFAP</metadata_license>\n"
        "  <project_license>{}</project_license>\n"
        "  <name>{}</name>\n"
        "  <summary>{}</summary>\n"
        "  <description>\n{}  </description>\n"
        "  <developer_name>{}</developer_name>\n"
        "  <launchable type=\"desktop-id\">{}.desktop</launchable>\n"
        "  <categories>\n{}  </categories>\n"
        "{}"
        "  <provides>\n    <binary>{}</binary>\n  </provides>\n"
        "  <releases>\n    <release version=\"{}\" date=\"{:04}-{:02}-{:02}\"/>\n  </releases>\n"
        "  <content_rating type=\"oars-1.1\"/>\n"
        "</component>\n",
        platform::escapeMarkup(facts.identifier), platform::escapeMarkup(facts.license),
        platform::escapeMarkup(facts.displayName), platform::escapeMarkup(facts.synopsis),
        description, platform::escapeMarkup(facts.developer), facts.identifier, categories,
        keywords.empty() ? "" : "  <keywords>\n" + keywords + "  </keywords>\n", facts.packageName,
        platform::escapeMarkup(facts.upstreamVersion), t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

// Formats the paragraphs for a control file, where each further line of a description starts with
// the indent. The caller's own summary line comes before this text.
std::string PackageContents::wrappedDescription(const PackageFacts& facts,
                                                std::string_view indent) {
    constexpr std::size_t kWidth = 72;
    std::string out;
    for (std::size_t p = 0; p < facts.paragraphs.size(); ++p) {
        // With an indent of one space, paragraphs are parted by " .", because an empty line would
        // end the package's entry in the control file.
        if (p > 0) {
            out += fmt::format("{}.\n", indent);
        }
        std::string line;
        std::size_t start = 0;
        const std::string& text = facts.paragraphs[p];
        while (start < text.size()) {
            auto end = text.find(' ', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string word = text.substr(start, end - start);
            // The 1 is the space before the word. A line of 68 takes a word of 3, making exactly
            // 72, while a line of 70 would reach 74 and is written out first. A word longer than
            // 72 gets a line to itself and is not cut. The indent is not counted.
            if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
                out += fmt::format("{}{}\n", indent, line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            start = end + 1;
        }
        // Writes the last, partly filled line.
        if (!line.empty()) {
            out += fmt::format("{}{}\n", indent, line);
        }
    }
    return out;
}

bool PackageContents::stage(const PackageFacts& facts, const fs::path& bundle,
                            const fs::path& runtime, const fs::path& root,
                            const std::string& prefix, std::string* problem, std::string* notes) {
    std::error_code error;
    // The leading slash has to go, since joining an absolute path would discard the root: "/usr"
    // becomes root/usr, not the system's own /usr.
    const fs::path base = root / fs::path(prefix).relative_path();
    const fs::path lib = base / "lib" / facts.packageName;
    if (!copyBundle(bundle, lib / "app", *problem, *notes)) {
        return false;
    }
    fs::create_directories(lib, error);
    // A Flatpak builds its own runtime.
    if (!runtime.empty()) {
        // Stripped: the symbols are of no use to the people who install it, and are most of
        // its size.
        const auto stripped = platform::ProgramRun::run(
            {"strip", "--strip-unneeded", "-o", (lib / "vellora").string(), runtime.string()});
        // Stripping writes to a new file and leaves the running binary as it is. If strip is
        // absent or fails, the whole binary is copied over whatever strip may have left, and a
        // note tells the user; packaging goes on.
        if (!stripped.started || stripped.exitStatus != 0) {
            fs::copy_file(runtime, lib / "vellora", fs::copy_options::overwrite_existing, error);
            if (error) {
                *problem = fmt::format("cannot copy the runtime {}: {}", runtime.string(),
                                       error.message());
                return false;
            }
            *notes += "\n  the runtime is not stripped (no strip program)";
        }
        fs::permissions(lib / "vellora", fs::perms(0755), error);
    }

    // The path after installation, without the staging root. It is used in text, while files are
    // written below base.
    const std::string installed = prefix + "/lib/" + facts.packageName;
    // Found from the launcher's own place, so that an unpacked tree runs as it is.
    const std::string launcher = fmt::format(
        "#!/bin/sh\n"
        "# Runs {0} with its own copy of the vellora runtime in ../lib/{0}; a URL\n"
        "# argument opens the application with it.\n"
        "lib=\"$(dirname \"$(readlink -f \"$0\")\")/../lib/{0}\"\n"
        "if [ $# -gt 0 ]; then\n"
        "  exec \"$lib/vellora\" run \"$lib/app\" --device desktop --open-url \"$1\"\n"
        "fi\n"
        "exec \"$lib/vellora\" run \"$lib/app\" --device desktop\n",
        facts.packageName);
    const fs::path doc = base / "share/doc" / facts.packageName;
    const std::tm t = stampTime();
    const std::string holder = facts.developer;
    std::string copyright = fmt::format(
        "{} ({})\n\nCopyright {} {}\nLicense: {}\n\nThe runtime under {}/ is Vellora {}.\n",
        facts.displayName, facts.identifier, t.tm_year + 1900, holder, facts.license, installed,
        kVelloraVersion);
    // The changelog's layout is fixed: a space before the two dashes and two spaces between the
    // maintainer and the date. When no maintainer is known, a placeholder address keeps the line
    // well-formed.
    const std::string changelog = fmt::format(
        "{} ({}) unstable; urgency=medium\n\n  * Packaged with vellora package {}.\n\n -- {}  {}\n",
        facts.packageName, facts.version(), kVelloraVersion,
        facts.maintainer.empty() ? holder + " <nobody@invalid.example>" : facts.maintainer,
        changelogDate(t));
    const fs::path icon = base / "share/icons/hicolor" / facts.iconPath();
    // The first file that cannot be written stops the rest. The desktop entry gets the command's
    // place after installation, built from the prefix, because the staging folder will be gone by
    // then.
    bool written =
        writeFile(base / "bin" / facts.packageName, launcher, fs::perms(0755)) &&
        writeFile(base / "share/applications" / (facts.identifier + ".desktop"),
                  desktopEntry(facts, prefix + "/bin/" + facts.packageName), fs::perms(0644)) &&
        writeFile(base / "share/metainfo" / (facts.identifier + ".metainfo.xml"), metainfo(facts),
                  fs::perms(0644)) &&
        writeFile(doc / "copyright", copyright, fs::perms(0644)) &&
        writeFile(doc / "changelog.Debian", changelog, fs::perms(0644));
    // The default icon is an SVG and an application's own one a PNG, which is the same choice
    // iconPath made for the extension.
    if (written && facts.iconFile.empty()) {
        written = writeFile(icon, kDefaultIcon, fs::perms(0644));
    } else if (written) {
        fs::create_directories(icon.parent_path(), error);
        fs::copy_file(facts.iconFile, icon, fs::copy_options::overwrite_existing, error);
        fs::permissions(icon, fs::perms(0644), error);
        written = !error;
    }
    if (!written) {
        *problem = "cannot write the package's files in " + root.string();
        return false;
    }
    // The changelog is replaced by changelog.Debian.gz. The n leaves the file name and time out of
    // the archive, so equal input gives equal bytes, and the f overwrites a result that is already
    // there.
    const auto gzipped =
        platform::ProgramRun::run({"gzip", "-9nf", (doc / "changelog.Debian").string()});
    if (!gzipped.started || gzipped.exitStatus != 0) {
        *problem = "gzip could not compress the changelog: " + gzipped.error;
        return false;
    }
    // Done last, when all folders exist. They were created under the caller's umask, and with 077
    // they would be closed to everyone but their owner after installation.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory()) {
            fs::permissions(it->path(), fs::perms(0755), error);
        }
    }
    // The comma stores the message and then yields false, so the message is set just when the walk
    // ended in an error.
    return !error || (*problem = "cannot set the package's permissions", false);
}

}  // namespace vellora
