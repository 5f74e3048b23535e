/*
 * Turns the embedded plug-in template into a project on disk. Both names are checked first, then
 * the target folder, and only then is anything written, so a refused request leaves the disk as it
 * was. Each template file has its path and its contents run through the same placeholder
 * substitution. Every result, good or bad, comes back as an Outcome with a message for the user.
 */
#include "app/PluginCreator.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "app/AppTemplateFiles.h"

namespace vellora {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxName = 100;

// The empty check must come before front(), which is undefined on an empty view. These names end
// up in file paths through fillIn, so keeping out '/' and '.' also keeps them from changing which
// folder a file lands in.
bool isIdentifier(std::string_view name) {
    return !name.empty() && name.size() <= kMaxName &&
           std::isalpha(static_cast<unsigned char>(name.front())) != 0 &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
           });
}

// The search resumes after the inserted value, so a value that contains the placeholder is not
// expanded again.
void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// Accepted names hold no '@', so an inserted class name cannot bring in a service placeholder for
// the second pass. With className "Foo", "@PLUGIN_CLASS@.h" becomes "Foo.h".
std::string fillIn(std::string_view text, const CreatePluginOptions& options) {
    std::string out(text);
    replaceAll(out, "@PLUGIN_CLASS@", options.className);
    replaceAll(out, "@PLUGIN_SERVICE@", options.service);
    return out;
}

}  // namespace

bool PluginCreator::isValidClassName(std::string_view name) {
    // Names the shell's own classes start with, so a plug-in never shadows one.
    return isIdentifier(name) && !name.starts_with("VLR");
}

bool PluginCreator::isValidService(std::string_view name) {
    return isIdentifier(name);
}

PluginCreator::Outcome PluginCreator::create(const CreatePluginOptions& options) {
    if (!isValidClassName(options.className)) {
        return {false, fmt::format("'{}' is not a plug-in class name: use a C++ identifier of "
                                   "letters, digits and '_' that starts with a letter (and not "
                                   "with VLR, the shell's own)",
                                   options.className)};
    }
    if (!isValidService(options.service)) {
        return {false, fmt::format("'{}' is not a service name: use letters, digits and '_', "
                                   "starting with a letter",
                                   options.service)};
    }
    const fs::path folder = options.folder.lexically_normal();
    std::error_code error;
    const auto status = fs::status(folder, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            return {false, fmt::format("{} exists and is not a folder", folder.string())};
        }
        // An iterator equal to the end means an empty folder, but a folder that cannot be opened
        // gives the end iterator too; error tells the two apart.
        if (fs::directory_iterator(folder, error) != fs::directory_iterator() || error) {
            return {false, fmt::format("{} is not empty; vellora create-plugin makes a new "
                                       "plug-in in a new or empty folder",
                                       folder.string())};
        }
    }
    for (const EmbeddedFile& file : pluginTemplateFiles()) {
        const fs::path target = folder / fs::path(fillIn(file.path, options));
        // For a new folder, error still holds "not found" from the status call; this call resets
        // it, so the check below sees only its own result.
        fs::create_directories(target.parent_path(), error);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        const std::string text = fillIn(file.bytes, options);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a late write failure, such as a full disk, shows in the
        // stream state tested next.
        out.close();
        if (error || !out) {
            return {false, fmt::format("cannot write {}: {}", target.string(),
                                       error ? error.message() : "write failed")};
        }
    }
    return {true, fmt::format("Created the plug-in {} (service \"{}\") in {}.\n"
                              "Build and test it:  cmake -S {} -B {}/build && cmake --build "
                              "{}/build && ctest --test-dir {}/build\n"
                              "Put it into an application:  cmake --install {}/build --prefix "
                              "APP  (then name it in APP/config.xml; see {}/README.md)",
                              options.className, options.service, folder.string(), folder.string(),
                              folder.string(), folder.string(), folder.string(), folder.string(),
                              folder.string())};
}

}  // namespace vellora
