#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// An application bundle: a folder of resources. The main bundle is the one the
// program runs; it is set once at start. Copies share what was read from disk.
class Bundle {
  public:
    explicit Bundle(std::filesystem::path bundlePath);

    // A bundle over an existing folder (made absolute), else nothing.
    static std::optional<Bundle> bundleWithPath(const std::filesystem::path& path);

    static Bundle& mainBundle();
    static void setMainBundlePath(std::filesystem::path bundlePath);

    const std::filesystem::path& bundlePath() const { return path_; }

    // "Info.plist" (XML or binary) at the bundle root, read once on first use; an
    // empty object when it is missing or damaged (a damaged one is logged once). The
    // reference stays valid for the life of the program.
    const Json& infoDictionary() const;
    // Null when absent.
    Json objectForInfoDictionaryKey(std::string_view key) const;
    // "CFBundleIdentifier", empty when absent or not a text.
    std::string bundleIdentifier() const;

    // The absolute path of the regular file "name.type" (or "name" for an empty
    // type) in the given sub-folder, or nothing when there is none.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view directory) const;
    // The same at the bundle root.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

    // The text for a key from the table "<table>.strings" (a property-list dictionary,
    // XML or binary; an empty table name means "Localizable"). Tables are searched in
    // "<lang>.lproj" for each preferred language, then "Base.lproj", "en.lproj", then
    // the bundle root; a key missing from one table is looked up in the next. A key
    // found nowhere gives `value` when not empty, else the key itself.
    std::string localizedStringForKey(std::string_view key, std::string_view value,
                                      std::string_view table) const;

    // The user's languages, most wanted first, from LANGUAGE, then the first set of
    // LC_ALL, LC_MESSAGES and LANG: "de_DE.UTF-8" gives "de_DE", "de-DE", "de".
    static std::vector<std::string> preferredLanguages();

  private:
    struct Cache;

    std::filesystem::path path_;
    std::shared_ptr<Cache> cache_;
};

}  // namespace vellora::platform
