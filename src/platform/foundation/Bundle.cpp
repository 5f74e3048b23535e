#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace vellora::platform {

// What a bundle has read from disk: the information list once, and each strings table
// the first time it is needed.
struct Bundle::Cache {
    std::once_flag infoOnce;
    // Written only inside the once call, so it can be read afterwards without a lock. It stays an
    // empty object when the list is missing or damaged.
    Json info = Json::object();

    std::mutex tablesMutex;
    // Keyed by the full file path. A missing or damaged table is stored as an empty object, so it
    // is not looked for or logged again.
    std::map<std::filesystem::path, std::shared_ptr<const Json>> tables;
};

namespace {

std::mutex& mainBundleMutex() {
    static std::mutex mutex;
    return mutex;
}

// Cleared-away caches of the main bundle, kept so that references into them stay valid.
std::vector<std::shared_ptr<void>>& retiredCaches() {
    static std::vector<std::shared_ptr<void>> retired;
    return retired;
}

// Keeps the first mention only, so a language's rank is that of its earliest appearance.
void addLanguage(std::vector<std::string>& languages, std::string language) {
    if (!language.empty() &&
        std::find(languages.begin(), languages.end(), language) == languages.end()) {
        languages.push_back(std::move(language));
    }
}

// "de_DE.UTF-8@euro" gives "de_DE", "de-DE", "de"; the C locale gives nothing.
void addLocale(std::vector<std::string>& languages, std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return;
    }
    const std::string full(locale);
    addLanguage(languages, full);
    const auto separator = full.find_first_of("_-");
    if (separator != std::string::npos) {
        std::string other = full;
        // Both spellings are tried because a folder may be named either way: "pt-BR" adds "pt-BR",
        // "pt_BR" and "pt".
        other[separator] = full[separator] == '_' ? '-' : '_';
        addLanguage(languages, other);
        addLanguage(languages, full.substr(0, separator));
    }
}

std::string_view environment(const char* name) {
    // The view points into the environment itself, so it holds only until that variable is
    // changed.
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

Bundle::Bundle(std::filesystem::path bundlePath)
    : path_(std::move(bundlePath)), cache_(std::make_shared<Cache>()) {
}

std::optional<Bundle> Bundle::bundleWithPath(const std::filesystem::path& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_directory(path, error)) {
        return std::nullopt;
    }
    auto absolute = std::filesystem::absolute(path, error);
    if (error) {
        return std::nullopt;
    }
    // Normalising works on the text alone and does not resolve links: "/a/./b/../c" becomes
    // "/a/c".
    return Bundle(absolute.lexically_normal());
}

Bundle& Bundle::mainBundle() {
    // Until setMainBundlePath() is called, this is the working directory at the time of the first
    // call.
    static Bundle bundle(std::filesystem::current_path());
    return bundle;
}

void Bundle::setMainBundlePath(std::filesystem::path bundlePath) {
    auto& main = mainBundle();
    std::lock_guard lock(mainBundleMutex());
    retiredCaches().push_back(main.cache_);
    main.path_ = std::filesystem::absolute(std::move(bundlePath));
    main.cache_ = std::make_shared<Cache>();
}

const Json& Bundle::infoDictionary() const {
    Cache& cache = *cache_;
    std::call_once(cache.infoOnce, [&] {
        const auto file = path_ / "Info.plist";
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            return;
        }
        std::string problem;
        const auto value = PropertyList::read(file, &problem);
        if (!value || !value->is_object()) {
            Log::format("Damaged information list {}: {}", file.string(),
                        value ? std::string("not a dictionary") : problem);
            return;
        }
        cache.info = *value;
    });
    return cache.info;
}

Json Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    const Json& info = infoDictionary();
    const auto found = info.find(key);
    // Returns a copy, and a null value for an absent key, so callers test the type as
    // bundleIdentifier() does.
    return found != info.end() ? *found : Json();
}

std::string Bundle::bundleIdentifier() const {
    const Json identifier = objectForInfoDictionaryKey("CFBundleIdentifier");
    return identifier.is_string() ? identifier.get<std::string>() : std::string();
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view directory) const {
    if (name.empty()) {
        return std::nullopt;
    }
    std::string fileName(name);
    if (!type.empty()) {
        fileName += '.';
        fileName += type;
    }
    const auto candidate = (directory.empty() ? path_ : path_ / directory) / fileName;
    std::error_code error;
    // A folder of that name does not count, and a failed check reads as not found instead of
    // throwing.
    if (!std::filesystem::is_regular_file(candidate, error)) {
        return std::nullopt;
    }
    return std::filesystem::absolute(candidate, error).lexically_normal().string();
}

std::optional<std::string> Bundle::pathForResource(std::string_view name,
                                                   std::string_view type) const {
    return pathForResource(name, type, "");
}

std::vector<std::string> Bundle::preferredLanguages() {
    std::vector<std::string> languages;
    const std::string_view list = environment("LANGUAGE");
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        // min turns "not found" into the list's length. For "de:fr" the pieces are 0 to 2 and 3 to
        // 5; start then becomes 6 and the loop ends.
        const auto end = std::min(list.find(':', start), list.size());
        addLocale(languages, list.substr(start, end - start));
        start = end + 1;
    }
    // The first variable that is set decides, even when it names no language: LC_ALL=C hides LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto locale = environment(name); !locale.empty()) {
            addLocale(languages, locale);
            break;
        }
    }
    return languages;
}

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value,
                                          std::string_view table) const {
    const std::string fileName = std::string(table.empty() ? "Localizable" : table) + ".strings";
    // Folders in order of preference. With only LANG=de_DE.UTF-8 set, these are de_DE.lproj,
    // de-DE.lproj, de.lproj, Base.lproj, en.lproj and the bundle folder itself.
    std::vector<std::filesystem::path> folders;
    for (const auto& language : preferredLanguages()) {
        folders.push_back(path_ / (language + ".lproj"));
    }
    folders.push_back(path_ / "Base.lproj");
    folders.push_back(path_ / "en.lproj");
    folders.push_back(path_);

    Cache& cache = *cache_;
    for (const auto& folder : folders) {
        const auto file = folder / fileName;
        std::shared_ptr<const Json> strings;
        {
            // Held while the file is read, so two threads asking for the same table do not both
            // parse it, and neither sees the empty slot that the map lookup creates.
            std::lock_guard lock(cache.tablesMutex);
            auto& slot = cache.tables[file];
            if (!slot) {
                Json loaded = Json::object();
                std::error_code error;
                if (std::filesystem::exists(file, error)) {
                    std::string problem;
                    auto parsed = PropertyList::read(file, &problem);
                    if (parsed && parsed->is_object()) {
                        loaded = std::move(*parsed);
                    } else {
                        Log::format("Damaged strings table {}: {}", file.string(),
                                    parsed ? "not a dictionary" : problem);
                    }
                }
                slot = std::make_shared<const Json>(std::move(loaded));
            }
            // A table does not change once stored, so this reference lets the search go on without
            // the lock.
            strings = slot;
        }
        const auto found = strings->find(key);
        // The fallback works key by key: a key that is absent or not a string in one table is
        // looked for in the next folder, so a partial translation is filled up from the others.
        if (found != strings->end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    // With no default given, the key itself becomes the visible text.
    return std::string(value.empty() ? key : value);
}

}  // namespace vellora::platform
