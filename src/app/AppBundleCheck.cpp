/*
 * Gathers what a launcher needs to know about an application folder before running it, or one line
 * saying why it cannot be used. The folder must hold a www directory; Info.plist and config.xml
 * may each be absent, yet one of them has to supply an identifier. A streaming delegate collects
 * raw values from config.xml during the parse, and the check then trims most of them and merges
 * them with the property list, whose values take precedence. Disagreements and fallbacks about the
 * identifier are returned as warnings and notes, not failures.
 */
#include "app/AppBundleCheck.h"

#include <system_error>

#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/XmlParser.h"

namespace vellora {
namespace {

using platform::Json;

// The few things of config.xml the command needs: the widget's id, name, icon and
// plug-ins, and what a package says about the application.
class ConfigFacts : public platform::XmlParserDelegate {
  public:
    // Matches elements by depth as well as name: the root is 1, its children 2, and a feature's
    // params 3. A "name" nested deeper, or any element under a root other than "widget", is
    // therefore ignored.
    void didStartElement(const std::string& element,
                         const std::map<std::string, std::string>& attributes) override {
        // Raised before the tests here and lowered after those in didEndElement, so both callbacks
        // see an element at the same depth.
        ++depth_;
        if (depth_ == 1 && element == "widget") {
            inWidget_ = true;
            if (const auto id = attributes.find("id"); id != attributes.end()) {
                identifier = id->second;
            }
        } else if (inWidget_ && depth_ == 2 && element == "name" && !nameSeen_) {
            readingName_ = true;
        } else if (inWidget_ && depth_ == 2 &&
                   (element == "description" || element == "license" || element == "author")) {
            // Character data may arrive in several pieces, so the target string is remembered and
            // appended to until the depth 2 element closes.
            reading_ = element == "description" ? &description
                       : element == "license"   ? &license
                                                : &author;
            if (const auto email = attributes.find("email");
                element == "author" && email != attributes.end()) {
                authorEmail = email->second;
            }
        } else if (inWidget_ && depth_ == 2 && element == "preference") {
            const auto preference = attributes.find("name");
            const auto value = attributes.find("value");
            if (preference != attributes.end() && value != attributes.end()) {
                // Names that differ only in case share one entry, and the last value wins:
                // "Fullscreen" followed by "fullscreen" leaves a single "fullscreen".
                preferences[asciiLower(preference->second)] = value->second;
            }
        } else if (inWidget_ && depth_ == 2 && element == "icon" && icon.empty()) {
            // The first icon with a non-empty src is kept, whereas a later content element
            // replaces the start page.
            if (const auto src = attributes.find("src"); src != attributes.end()) {
                icon = src->second;
            }
        } else if (inWidget_ && depth_ == 2 && element == "content") {
            if (const auto src = attributes.find("src"); src != attributes.end()) {
                startPage = src->second;
            }
        } else if (inWidget_ && depth_ == 2 && element == "feature") {
            const auto featureName = attributes.find("name");
            // A feature without a name leaves this empty, which makes its params be skipped.
            feature_ = featureName != attributes.end() ? featureName->second : std::string();
        } else if (inWidget_ && depth_ == 3 && element == "param" && !feature_.empty()) {
            const auto paramName = attributes.find("name");
            const auto value = attributes.find("value");
            if (paramName != attributes.end() && value != attributes.end() &&
                asciiLower(paramName->second) == "ios-package") {
                // For a feature named "Echo" with a param "iOS-Package" of value "EchoPlugin",
                // this stores plugins["Echo"] = "EchoPlugin". The param name is compared without
                // case; the feature name keeps its case.
                plugins[feature_] = value->second;
            }
        }
    }
    void didEndElement(const std::string& element) override {
        if (depth_ == 2 && element == "feature") {
            // Otherwise a param inside a later sibling that is not a feature would be credited to
            // this one.
            feature_.clear();
        }
        if (readingName_) {
            readingName_ = false;
            // From here on, further name elements are ignored, so the first one is the widget's
            // name.
            nameSeen_ = true;
        }
        if (depth_ == 2) {
            reading_ = nullptr;
        }
        --depth_;
    }
    void foundCharacters(const std::string& characters) override {
        if (readingName_) {
            name += characters;
        } else if (reading_ != nullptr) {
            *reading_ += characters;
        }
    }
    void parseErrorOccurred(const std::string& why) override { error = why; }

    // Values are kept as the parser delivers them, untrimmed; an empty string stands for absent.
    std::string identifier;
    std::string name;
    std::string icon;
    std::string startPage;
    std::map<std::string, std::string> plugins;
    std::string description;
    std::string license;
    std::string author;
    std::string authorEmail;
    std::map<std::string, std::string> preferences;
    std::string error;

  private:
    static std::string asciiLower(std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return text;
    }

    std::string feature_;
    // Points at one of this object's own strings, or is null when no such text is being collected.
    std::string* reading_ = nullptr;
    int depth_ = 0;
    bool inWidget_ = false;
    bool readingName_ = false;
    bool nameSeen_ = false;
};

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    // The last position exists because the first was found. For "  ab " the two are 2 and 3,
    // giving a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A missing key and a value that is not a string both give an empty string, so callers need one
// test to fall back.
std::string textOf(const Json& info, const char* key) {
    const auto found = info.find(key);
    return found != info.end() && found->is_string() ? trimmed(found->get<std::string>())
                                                     : std::string();
}

// A file named by the bundle, only when it is a regular file inside the bundle: the name
// comes from the bundle's author, not from the user who runs it.
std::filesystem::path bundleFile(const std::filesystem::path& bundle, const std::string& name) {
    if (name.empty()) {
        return {};
    }
    // Normalizing moves any ".." that climbs out to the front, where one test finds it:
    // "a/../../x" becomes "../x" and is refused, while "a/../x" becomes "x".
    const std::filesystem::path relative = std::filesystem::path(name).lexically_normal();
    if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") {
        return {};
    }
    std::error_code error;
    // The root must have its symbolic links resolved too, or the comparison with a resolved
    // candidate below would not hold.
    const auto root = std::filesystem::canonical(bundle, error);
    if (error) {
        return {};
    }
    // The name is tried as written, then with ".png" added, so "Icon" also finds "Icon.png".
    for (const auto& candidate : {relative, std::filesystem::path(relative.string() + ".png")}) {
        const auto resolved = std::filesystem::weakly_canonical(root / candidate, error);
        if (error || !std::filesystem::is_regular_file(resolved, error)) {
            continue;
        }
        // Checked again after links are followed: a link within the bundle that leads elsewhere
        // passes the textual test above but yields a path starting with "..".
        const auto inside = resolved.lexically_relative(root);
        if (!inside.empty() && *inside.begin() != "..") {
            return resolved;
        }
    }
    return {};
}

bool fail(std::string* error, std::string line) {
    // Callers may pass null when they do not want the reason.
    if (error != nullptr) {
        *error = std::move(line);
    }
    return false;
}

}  // namespace

std::optional<AppBundleFacts> checkAppBundle(const std::filesystem::path& bundle,
                                             std::string* error) {
    // The overloads taking an error code do not throw; a path that cannot be examined counts as
    // absent.
    std::error_code fsError;
    const std::string name = bundle.string();
    if (!std::filesystem::is_directory(bundle, fsError)) {
        fail(error, name + " is not a folder");
        return std::nullopt;
    }
    const auto plistFile = bundle / "Info.plist";
    const auto configFile = bundle / "config.xml";
    const bool hasPlist = std::filesystem::exists(plistFile, fsError);
    const bool hasConfig = std::filesystem::exists(configFile, fsError);
    const bool hasWww = std::filesystem::is_directory(bundle / "www", fsError);
    if (!hasWww) {
        fail(error, name + " is not an application bundle: " +
                        (hasPlist || hasConfig ? "it has no www folder"
                                               : "it has no Info.plist, config.xml or www folder"));
        return std::nullopt;
    }

    // Starts as an empty object so that, without Info.plist, each lookup simply finds nothing.
    Json info = Json::object();
    if (hasPlist) {
        std::string problem;
        const auto read = platform::PropertyList::read(plistFile, &problem);
        if (!read || !read->is_object()) {
            fail(error, plistFile.string() + " cannot be read: " +
                            (read ? std::string("not a dictionary") : problem));
            return std::nullopt;
        }
        info = *read;
    }

    ConfigFacts config;
    if (hasConfig) {
        auto parser = platform::XmlParser::fromFile(configFile);
        if (!parser) {
            fail(error, configFile.string() + " cannot be read");
            return std::nullopt;
        }
        parser->setDelegate(&config);
        if (!parser->parse()) {
            // The reason was stored by the delegate's parseErrorOccurred during the parse.
            fail(error, configFile.string() + " is not well-formed XML: " + config.error);
            return std::nullopt;
        }
    }

    AppBundleFacts facts;
    const std::string plistIdentifier = textOf(info, "CFBundleIdentifier");
    const std::string configIdentifier = trimmed(config.identifier);
    // Info.plist decides when both files give an identifier; a different widget id only adds a
    // warning.
    if (!plistIdentifier.empty()) {
        facts.identifier = plistIdentifier;
        if (!configIdentifier.empty() && configIdentifier != plistIdentifier) {
            facts.warnings.push_back("vellora: the bundle identifier " + plistIdentifier +
                                     " in Info.plist differs from the widget id " +
                                     configIdentifier + " in config.xml; " + plistIdentifier +
                                     " is used");
        }
    } else if (!configIdentifier.empty()) {
        facts.identifier = configIdentifier;
        facts.notes.push_back(
            "vellora: " +
            std::string(hasPlist ? "Info.plist has no CFBundleIdentifier" : "no Info.plist") +
            "; the bundle identifier is config.xml's widget id " + configIdentifier);
    } else {
        fail(error, name +
                        " has no bundle identifier: neither a CFBundleIdentifier in Info.plist "
                        "nor an id on config.xml's widget");
        return std::nullopt;
    }

    // Must follow the choice of identifier: as the last candidate it is never empty here, so a
    // display name is always found.
    for (const std::string& candidate :
         {textOf(info, "CFBundleDisplayName"), textOf(info, "CFBundleName"), trimmed(config.name),
          facts.identifier}) {
        if (!candidate.empty()) {
            facts.displayName = candidate;
            break;
        }
    }
    facts.startPage = trimmed(config.startPage);
    // Plug-ins and preferences are copied untrimmed, unlike the single texts around them.
    facts.plugins = config.plugins;
    facts.description = trimmed(config.description);
    facts.license = trimmed(config.license);
    facts.author = trimmed(config.author);
    facts.authorEmail = trimmed(config.authorEmail);
    facts.preferences = config.preferences;
    facts.iconFile = bundleFile(bundle, textOf(info, "CFBundleIconFile"));
    // Also reached when Info.plist names an icon that is missing or outside the bundle. If
    // config.xml's icon fails as well, the path stays empty and the check still succeeds.
    if (facts.iconFile.empty()) {
        facts.iconFile = bundleFile(bundle, trimmed(config.icon));
    }
    return facts;
}

}  // namespace vellora
