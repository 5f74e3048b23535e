#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellora::platform {

// The MIME type registry: a file name extension to its MIME type and back. The web
// types come from a fixed table so they are the same on every machine; the rest come
// from the system's shared MIME database.
class MimeTypes {
  public:
    // Extensions are matched without regard to case, without their leading ".".
    // Nothing for an empty extension or one the registry does not know.
    static std::optional<std::string> mimeTypeForExtension(std::string_view extension);
    // The registry's identifier of the extension's type (on this system also a MIME
    // type, sometimes an alias one such as "audio/x-wav"); nothing when unknown.
    static std::optional<std::string> typeIdentifierForExtension(std::string_view extension);
    // The preferred extension of a MIME type from the fixed table ("text/html" gives
    // "html"); nothing for other types.
    static std::optional<std::string> extensionForMimeType(std::string_view mimeType);
    // The extension of the last component of a path ("" when it has none).
    static std::string extensionOfPath(std::string_view path);
};

}  // namespace vellora::platform
