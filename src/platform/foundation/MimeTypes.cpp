/*
 * Maps file name extensions to MIME types and back. mimeTypeForExtension asks the fixed table
 * first and GIO second, while typeIdentifierForExtension uses GIO alone and extensionForMimeType
 * the table alone. These three lowercase their input before the lookup; extensionOfPath keeps the
 * case it finds.
 */
#include "platform/foundation/MimeTypes.h"

#include <gio/gio.h>

#include <array>
#include <string>
#include <utility>

namespace vellora::platform {

namespace {

struct FixedType {
    std::string_view extension;
    std::string_view mimeType;
};

// First entry of a MIME type is its preferred extension.
constexpr std::array kFixedTypes{
    FixedType{"html", "text/html"},      FixedType{"htm", "text/html"},
    FixedType{"js", "text/javascript"},  FixedType{"mjs", "text/javascript"},
    FixedType{"css", "text/css"},        FixedType{"json", "application/json"},
    FixedType{"png", "image/png"},       FixedType{"jpg", "image/jpeg"},
    FixedType{"jpeg", "image/jpeg"},     FixedType{"gif", "image/gif"},
    FixedType{"svg", "image/svg+xml"},   FixedType{"mp4", "video/mp4"},
    FixedType{"mp3", "audio/mpeg"},      FixedType{"wasm", "application/wasm"},
    FixedType{"pdf", "application/pdf"}, FixedType{"txt", "text/plain"},
};

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of other
// UTF-8 characters stay as they are.
std::string lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

// GIO's guess from a file name alone; nothing when it only knows "some bytes".
std::optional<std::string> guessedContentType(std::string_view extension) {
    // A slash would split the made-up name below into a folder and a file, and the guess would be
    // about something else.
    if (extension.empty() || extension.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string name = "file." + std::string(extension);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (type == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    if (!uncertain && g_content_type_is_unknown(type) == FALSE) {
        result = type;
    }
    // GIO's string belongs to the caller, so it is freed here once result holds a copy.
    g_free(type);
    return result;
}

}  // namespace

std::optional<std::string> MimeTypes::mimeTypeForExtension(std::string_view extension) {
    const std::string lower = lowercase(extension);
    for (const auto& fixed : kFixedTypes) {
        if (fixed.extension == lower) {
            return std::string(fixed.mimeType);
        }
    }
    const auto type = guessedContentType(lower);
    if (!type) {
        return std::nullopt;
    }
    gchar* mime = g_content_type_get_mime_type(type->c_str());
    if (mime == nullptr) {
        return std::nullopt;
    }
    std::string result(mime);
    g_free(mime);
    return result;
}

std::optional<std::string> MimeTypes::typeIdentifierForExtension(std::string_view extension) {
    return guessedContentType(lowercase(extension));
}

std::optional<std::string> MimeTypes::extensionForMimeType(std::string_view mimeType) {
    const std::string lower = lowercase(mimeType);
    // Table order decides: "image/jpeg" gives "jpg" because that entry stands before "jpeg".
    for (const auto& fixed : kFixedTypes) {
        if (fixed.mimeType == lower) {
            return std::string(fixed.extension);
        }
    }
    return std::nullopt;
}

std::string MimeTypes::extensionOfPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    // A dot in front marks a hidden file and one at the end has nothing after it, so ".profile"
    // and "name." give "", while "a.b/c.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) {
        return {};
    }
    return std::string(last.substr(dot + 1));
}

}  // namespace vellora::platform
