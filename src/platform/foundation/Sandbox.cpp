/*
 * Builds the folder tree an application runs in and holds the one instance the process shares. A
 * home path is made absolute, its folders are created, and later lookups derive their paths from
 * it, except for a web cache given separately. The shared instance sits behind a mutex: setCurrent
 * prepares the new one first and takes the lock only to swap it in, while current makes a
 * temporary home when none is set. Call setCurrent before the first current, or early callers keep
 * working in that temporary home.
 */
#include "platform/foundation/Sandbox.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/Log.h"

namespace vellora::platform {
namespace {

std::filesystem::path userHome() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
    // pw_dir points into buffer; the return copies it into a path before buffer is freed.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && entry.pw_dir != nullptr) {
        return entry.pw_dir;
    }
    return std::filesystem::temp_directory_path();
}

std::filesystem::path freshTemporaryHome() {
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error) {
        base = "/tmp";
    }
    std::string pattern = (base / "vellora-sandbox-XXXXXX").string();
    // Rewrites the six X in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        Log::format("Cannot create a temporary sandbox under {}", base.string());
        return pattern;
    }
    // Nobody chose this folder, so nobody will miss it: it goes when the program ends.
    struct RemovedAtExit {
        std::filesystem::path path;
        ~RemovedAtExit() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    // Reached only once the folder exists. A static is initialised a single time, which is enough
    // because current calls this function only while no sandbox is set.
    static RemovedAtExit removed{pattern};
    return pattern;
}

struct CurrentSandbox {
    std::mutex mutex;
    std::unique_ptr<Sandbox> sandbox;
    // Replaced sandboxes stay alive: callers may still hold references.
    std::vector<std::unique_ptr<Sandbox>> retired;
};

CurrentSandbox& currentSandbox() {
    static CurrentSandbox state;
    return state;
}

// With the working folder /work, "demo/./home/" becomes "/work/demo/home/" and then
// "/work/demo/home". The root "/" has no file name either, but also no relative part, so it stays
// as it is.
std::filesystem::path anchoredHome(std::filesystem::path home) {
    auto anchored = std::filesystem::absolute(home).lexically_normal();
    if (!anchored.has_filename() && anchored.has_relative_path()) {
        anchored = anchored.parent_path();  // "home/" names the same folder as "home"
    }
    return anchored;
}

}  // namespace

// A relative home (e.g. `--home demo-home`) is anchored once to the working folder:
// every path check compares absolute paths, and a relative home failed them all.
Sandbox::Sandbox(std::filesystem::path home) : home_(anchoredHome(std::move(home))) {
    // Library is not listed because create_directories makes missing parents. The error is local
    // to the loop body, so one failing folder does not stop the others.
    for (const auto& folder : {documents(), caches(), applicationSupport(), preferences(), tmp()}) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            Log::format("Cannot create sandbox folder {}: {}", folder.string(), error.message());
        }
    }
}

namespace {

// An identifier as one folder name.
std::string folderNameFor(std::string_view bundleIdentifier) {
    std::string name = bundleIdentifier.empty() ? "default" : std::string(bundleIdentifier);
    // Works byte by byte: "a/b" gives "a_b", and a two-byte UTF-8 character gives two underscores.
    // With no "/" left, the name cannot be absolute, which would make the path operator "/"
    // discard the base folder in front of it.
    for (char& c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!safe) {
            c = '_';
        }
    }
    if (name == "." || name == "..") {
        name.assign(name.size(), '_');
    }
    return name;
}

// An XDG base folder; relative values are invalid and to be ignored.
std::filesystem::path baseFolder(const char* variable, const char* fallback) {
    // Testing the first character also rejects an empty value.
    if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    return userHome() / fallback;
}

// Moves a folder's contents into a new place that is missing or empty; across file
// systems by copying first, so nothing is lost when the copy fails half-way.
void moveFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    // A move that succeeded leaves no source folder, so a later start returns here. A target that
    // already has contents is never merged into or overwritten.
    if (!std::filesystem::is_directory(from, error) ||
        (std::filesystem::exists(to, error) && !std::filesystem::is_empty(to, error))) {
        return;
    }
    std::filesystem::create_directories(to.parent_path(), error);
    std::filesystem::remove(to, error);
    // Fails when the two places are on different file systems, which leads to the copy below. An
    // error from the two calls above is overwritten here and shows up as a failure of this call
    // instead.
    std::filesystem::rename(from, to, error);
    if (!error) {
        return;
    }
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    if (error) {
        Log::format("Cannot move the web cache {} to {}: {}", from.string(), to.string(),
                    error.message());
        return;
    }
    std::filesystem::remove_all(from, error);
}

}  // namespace

std::filesystem::path Sandbox::defaultHome(std::string_view bundleIdentifier) {
    return baseFolder("XDG_DATA_HOME", ".local/share") / "vellora" /
           folderNameFor(bundleIdentifier);
}

std::filesystem::path Sandbox::defaultWebCache(std::string_view bundleIdentifier) {
    return baseFolder("XDG_CACHE_HOME", ".cache") / folderNameFor(bundleIdentifier);
}

Sandbox& Sandbox::current() {
    auto& state = currentSandbox();
    // Held while the temporary sandbox is made, so two first callers at once get the same one.
    std::lock_guard lock(state.mutex);
    if (!state.sandbox) {
        state.sandbox = std::make_unique<Sandbox>(freshTemporaryHome());
    }
    return *state.sandbox;
}

void Sandbox::setCurrent(std::filesystem::path home) {
    setCurrent(std::move(home), {});
}

void Sandbox::setCurrent(std::filesystem::path home, std::filesystem::path webCache) {
    // Creating folders and moving the cache happen before the lock is taken, so callers of current
    // do not wait for disk work and never see a sandbox whose cache is still being moved.
    auto sandbox = std::make_unique<Sandbox>(std::move(home));
    if (!webCache.empty()) {
        sandbox->webCache_ = anchoredHome(std::move(webCache));
        moveFolder(sandbox->caches() / "WebKit", sandbox->webCache_);
    }
    auto& state = currentSandbox();
    std::lock_guard lock(state.mutex);
    if (state.sandbox) {
        // Only the pointer moves; the Sandbox keeps its address, even when the vector grows.
        state.retired.push_back(std::move(state.sandbox));
    }
    state.sandbox = std::move(sandbox);
}

std::filesystem::path Sandbox::documents() const {
    return home_ / "Documents";
}

std::filesystem::path Sandbox::library() const {
    return home_ / "Library";
}

std::filesystem::path Sandbox::caches() const {
    return library() / "Caches";
}

std::filesystem::path Sandbox::applicationSupport() const {
    return library() / "Application Support";
}

std::filesystem::path Sandbox::preferences() const {
    return library() / "Preferences";
}

std::filesystem::path Sandbox::tmp() const {
    return home_ / "tmp";
}

// The constructor creates Caches but not the WebKit folder inside it, so the path returned may not
// exist yet.
std::filesystem::path Sandbox::webCache() const {
    return webCache_.empty() ? caches() / "WebKit" : webCache_;
}

}  // namespace vellora::platform
