/*
 * Checks the translation between file extensions and MIME types in both directions, and how an
 * extension is taken from a path. Common web types have fixed answers, while other extensions
 * depend on the system's database. Unknown input gives an empty optional, except that a path
 * without an extension gives an empty string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/MimeTypes.h"

namespace vellora::platform {
namespace {

TEST(MimeTypes, WebTypesComeFromTheFixedTableInAnyLetterCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"html", "text/html"},      {"HTML", "text/html"},        {"js", "text/javascript"},
        {"css", "text/css"},        {"json", "application/json"}, {"png", "image/png"},
        {"JPG", "image/jpeg"},      {"gif", "image/gif"},         {"svg", "image/svg+xml"},
        {"mp4", "video/mp4"},       {"mp3", "audio/mpeg"},        {"wasm", "application/wasm"},
        {"pdf", "application/pdf"}, {"txt", "text/plain"},
    };
    for (const auto& [extension, mime] : cases) {
        EXPECT_EQ(MimeTypes::mimeTypeForExtension(extension), mime) << extension;
    }
}

// Systems may name the XML type differently, for example application/xml or text/xml, so only the
// part they share is compared.
TEST(MimeTypes, OtherExtensionsAskTheSystemDatabaseAndUnknownOnesGiveNothing) {
    // Present in every shared MIME database.
    EXPECT_NE(MimeTypes::mimeTypeForExtension("xml").value_or("").find("xml"), std::string::npos);
    for (const char* unknown : {"", "zzqqxx", "a/b"}) {
        EXPECT_EQ(MimeTypes::mimeTypeForExtension(unknown), std::nullopt) << unknown;
        EXPECT_EQ(MimeTypes::typeIdentifierForExtension(unknown), std::nullopt) << unknown;
    }
}

TEST(MimeTypes, ExtensionForMimeTypeGivesThePreferredOne) {
    EXPECT_EQ(MimeTypes::extensionForMimeType("text/html"), "html");
    // Several extensions can stand for one type, here jpg and jpeg, and jpg is the one to be
    // given.
    EXPECT_EQ(MimeTypes::extensionForMimeType("IMAGE/JPEG"), "jpg");
    EXPECT_EQ(MimeTypes::extensionForMimeType("application/x-unknown"), std::nullopt);
}

TEST(MimeTypes, ExtensionOfPathLooksAtTheLastComponentOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c.txt", "txt"}, {"/a.d/file", ""},    {"/a/.profile", ""},
        {"x.tar.gz", "gz"},    {"/a/trailing.", ""}, {"", ""},
    };
    // A dot counts only inside the last component and not as its first character: "/a.d/file" and
    // "/a/.profile" have no extension. "x.tar.gz" gives just "gz", and a dot at the very end gives
    // nothing.
    for (const auto& [path, extension] : cases) {
        EXPECT_EQ(MimeTypes::extensionOfPath(path), extension) << path;
    }
}

}  // namespace
}  // namespace vellora::platform
