#pragma once

#include <filesystem>
#include <string_view>

namespace vellora::platform {

// The application's home folder, laid out as a phone lays it out:
//   Documents/  Library/{Caches, Application Support, Preferences}/  tmp/
class Sandbox {
  public:
    // Creates home and every folder below it when missing (a failure is logged).
    explicit Sandbox(std::filesystem::path home);

    // $XDG_DATA_HOME (or ~/.local/share)/vellora/<identifier>. An empty identifier
    // gives "default"; characters other than letters, digits, ".", "-" and "_" become
    // "_", and "." or ".." become underscores, so the result stays inside that folder.
    static std::filesystem::path defaultHome(std::string_view bundleIdentifier);
    // $XDG_CACHE_HOME (or ~/.cache)/<identifier>, the identifier made safe as above: where
    // the web engine's HTTP cache goes for an application run in its default home.
    static std::filesystem::path defaultWebCache(std::string_view bundleIdentifier);

    // The sandbox the program runs in, set at start. Before that, a sandbox in a fresh
    // temporary folder. References stay valid after setCurrent replaces it.
    static Sandbox& current();
    static void setCurrent(std::filesystem::path home);
    // With the HTTP cache in a folder of its own. A cache left in the home's
    // Library/Caches/WebKit by an older version moves there once, with its contents.
    static void setCurrent(std::filesystem::path home, std::filesystem::path webCache);

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path documents() const;           // home/Documents
    std::filesystem::path library() const;             // home/Library
    std::filesystem::path caches() const;              // home/Library/Caches
    std::filesystem::path applicationSupport() const;  // home/Library/Application Support
    std::filesystem::path preferences() const;         // home/Library/Preferences
    std::filesystem::path tmp() const;                 // home/tmp
    // The web engine's HTTP cache: the folder given, else home/Library/Caches/WebKit.
    std::filesystem::path webCache() const;

  private:
    std::filesystem::path home_;
    std::filesystem::path webCache_;
};

}  // namespace vellora::platform
