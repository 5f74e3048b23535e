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

    // The sandbox the program runs in, set at start. Before that, a sandbox in a fresh
    // temporary folder. References stay valid after setCurrent replaces it.
    static Sandbox& current();
    static void setCurrent(std::filesystem::path home);

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path documents() const;           // home/Documents
    std::filesystem::path library() const;             // home/Library
    std::filesystem::path caches() const;              // home/Library/Caches
    std::filesystem::path applicationSupport() const;  // home/Library/Application Support
    std::filesystem::path preferences() const;         // home/Library/Preferences
    std::filesystem::path tmp() const;                 // home/tmp

  private:
    std::filesystem::path home_;
};

}  // namespace vellora::platform
