/*
 * Writes a new application folder from the embedded template files, with the application id and
 * name filled in. AppCreator::create settles both values first, from the options or from the
 * folder's own name, and puts them through the public validators before it examines the target. It
 * then refuses a target that is a file or already holds something, and writes the template file by
 * file, running each one's bytes through fillIn. No state is kept between calls, and good and bad
 * results alike come back as an Outcome.
 */
#include "app/AppCreator.h"

#include <fmt/format.h>

#include <cctype>
#include <fstream>
#include <system_error>

#include "app/AppTemplateFiles.h"
#include "platform/foundation/MarkupText.h"
#include "platform/foundation/Utf8.h"

namespace vellora {

namespace fs = std::filesystem;

namespace {

// Both limits count bytes and are spelled out again in texts for the user, 155 in kIdentifierRule
// and 100 in create's message about a bad name, so a change here has to be made there too.
constexpr std::size_t kMaxIdentifier = 155;
constexpr std::size_t kMaxName = 100;

bool isLabelCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    // The search resumes behind the inserted value, so a value that contains the placeholder
    // itself is not expanded again and the loop ends.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

bool isMarkup(std::string_view path) {
    return path.ends_with(".xml") || path.ends_with(".plist") || path.ends_with(".html");
}

// The template's placeholders, each in the escaping its file's kind needs.
std::string fillIn(std::string_view path, std::string_view bytes, const std::string& identifier,
                   const std::string& name) {
    std::string text(bytes);
    replaceAll(text, "@APP_ID@", identifier);
    // "@APP_NAME@" does not occur inside "@APP_NAME_HTML@", where '_' follows NAME, so neither
    // pass eats the other's placeholder. The HTML form is escaped in every kind of file, the plain
    // one only in markup.
    replaceAll(text, "@APP_NAME_HTML@", platform::escapeMarkup(name));
    replaceAll(text, "@APP_NAME@", isMarkup(path) ? platform::escapeMarkup(name) : name);
    return text;
}

// The folder's own name, also when it was given with a trailing slash.
std::string folderName(const fs::path& folder) {
    // "/work/notes/" has an empty last component, so its parent "/work/notes" supplies "notes".
    // Making the path absolute first lets "." yield the current folder's name.
    fs::path path = fs::absolute(folder).lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path();
    }
    return path.filename().string();
}

bool isEmptyFolder(const fs::path& folder, std::error_code& error) {
    return fs::directory_iterator(folder, error) == fs::directory_iterator();
}

}  // namespace

const char* const AppCreator::kIdentifierRule =
    "use a reverse domain name such as org.example.Notes: two or more parts separated by "
    "dots, each of ASCII letters, digits, '-' and '_' and not starting with a digit, at most "
    "155 characters (a D-Bus name, which desktops match windows and launchers by)";

bool AppCreator::isValidIdentifier(std::string_view identifier) {
    // The first character must be a letter, while later parts may also begin with '-' or '_'.
    if (identifier.empty() || identifier.size() > kMaxIdentifier ||
        std::isalpha(static_cast<unsigned char>(identifier.front())) == 0) {
        return false;
    }
    std::size_t labels = 1;
    // Starting as if behind a dot puts the first part under the same rules as the others.
    // "org.example.Notes" counts three labels and passes; "notes" has one, "org..notes" fails at
    // its second dot and "org." at the last check.
    char previous = '.';
    for (const char c : identifier) {
        if (c == '.') {
            if (previous == '.') {
                return false;
            }
            ++labels;
        } else if (!isLabelCharacter(c) ||
                   (previous == '.' && std::isdigit(static_cast<unsigned char>(c)) != 0)) {
            // A part starting with a digit is not a D-Bus name, which desktops need.
            return false;
        }
        previous = c;
    }
    return previous != '.' && labels >= 2;
}

std::string AppCreator::defaultIdentifier(const fs::path& folder) {
    std::string label;
    for (const char c : folderName(folder)) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            label += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    // "My Notes-2" has become "mynotes2" here; "2048" becomes "app2048", and a name with nothing
    // usable becomes "app".
    if (label.empty() || std::isalpha(static_cast<unsigned char>(label.front())) == 0) {
        label = "app" + label;
    }
    // 12 is the length of "org.example.", so the label is cut to 143 characters and the whole
    // stays within the limit.
    return "org.example." + label.substr(0, kMaxIdentifier - 12);
}

bool AppCreator::isValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxName || !platform::isValidUtf8(name)) {
        return false;
    }
    // Bytes from 0x80 up pass, since they belong to the multi-byte characters the UTF-8 check has
    // accepted.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

AppCreator::Outcome AppCreator::create(const CreateOptions& options) {
    const fs::path folder = options.folder.lexically_normal();
    const std::string identifier = options.identifier.value_or(defaultIdentifier(folder));
    if (!isValidIdentifier(identifier)) {
        return {false,
                fmt::format("'{}' is not an application id: {}", identifier, kIdentifierRule)};
    }
    std::string name = options.name.value_or(folderName(folder));
    if (!isValidName(name)) {
        return {false,
                "the name must be 1 to 100 bytes of UTF-8 text without line breaks or "
                "other control characters"};
    }

    std::error_code error;
    const auto status = fs::status(folder, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            return {false, fmt::format("{} exists and is not a folder", folder.string())};
        }
        if (!isEmptyFolder(folder, error)) {
            return {false, error
                               ? fmt::format("cannot read {}: {}", folder.string(), error.message())
                               : fmt::format("{} is not empty; vellora create makes a new "
                                             "application in a new or empty folder",
                                             folder.string())};
        }
    }

    for (const EmbeddedFile& file : appTemplateFiles()) {
        const fs::path target = folder / fs::path(file.path);
        fs::create_directories(target.parent_path(), error);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        const std::string text = fillIn(file.path, file.bytes, identifier, name);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        // One check covers the folder, the opening and the writing; it comes after close because
        // buffered bytes may fail only when they are flushed. Files written before a failure stay
        // in place.
        if (error || !out) {
            return {false, fmt::format("cannot write {}: {}", target.string(),
                                       error ? error.message() : "write failed")};
        }
    }
    return {true, fmt::format("Created \"{}\" ({}) in {}.\nRun it with:  vellora run {}", name,
                              identifier, folder.string(), folder.string())};
}

}  // namespace vellora
