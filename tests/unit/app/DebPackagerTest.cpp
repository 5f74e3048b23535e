/*
 * Checks the three texts that DebPackager derives for a Debian package: the package name, the
 * version and the desktop entry. The first two return an empty optional when the input cannot be
 * made acceptable, whereas the desktop entry escapes what it is given.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/DebPackager.h"

namespace vellora {
namespace {

TEST(DebPackager, PackageNamesComeFromTheIdentifier) {
    // Capitals are lowered and underscores become hyphens, so My_App turns into my-app. Other
    // unsuitable characters are refused and not replaced, and so are a leading hyphen and a name
    // of one character, since Debian asks for at least two.
    const struct {
        const char* identifier;
        std::optional<std::string> name;
    } cases[] = {
        {"org.example.notes", "org.example.notes"},
        {"Org.Example.My_App", "org.example.my-app"},
        {"a", std::nullopt},
        {"-org.example", std::nullopt},
        {"org.example.n\xc3\xb6tes", std::nullopt},
        {"org example", std::nullopt},
        {"org/example", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DebPackager::packageNameFor(c.identifier), c.name) << c.identifier;
    }
}

TEST(DebPackager, VersionsAreOnesDebianAccepts) {
    // A numeric bundle version becomes the revision, as in 1.2.3-7, while one like 7b is silently
    // left out. A bad short version is refused outright; the colon in 1:2.0 would mark an epoch in
    // Debian's scheme.
    const struct {
        const char* shortVersion;
        const char* bundleVersion;
        std::optional<std::string> version;
    } cases[] = {
        {"1.2.3", "7", "1.2.3-7"},       {"1.2.3", "", "1.2.3"},
        {"1.2.3", "7b", "1.2.3"},        {"", "", "0.1.0"},
        {"2.0~beta1", "", "2.0~beta1"},  {"v1.0", "", std::nullopt},
        {"1.0 final", "", std::nullopt}, {"1.0\n", "", std::nullopt},
        {"1:2.0", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DebPackager::debianVersion(c.shortVersion, c.bundleVersion), c.version)
            << c.shortVersion;
    }
}

TEST(DebPackager, TheDesktopEntryIsOneLinePerKeyWhateverTheNameHolds) {
    // A name with a line break would otherwise add keys of its own to the entry.
    const std::string entry = DebPackager::desktopEntry("org.example.notes", "Notes\nExec=evil",
                                                        "org.example.notes", true, {"notes", "nt"});
    // The doubled backslash stands for a literal backslash and n in the entry, so the name stays
    // on its one line.
    EXPECT_NE(entry.find("Name=Notes\\nExec=evil\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=/usr/bin/org.example.notes %u\n"), std::string::npos);
    // The words Exec=evil do occur inside the name, so the leading line break matters: it finds
    // them only where they would start a key.
    EXPECT_EQ(entry.find("\nExec=evil"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=org.example.notes\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/notes;x-scheme-handler/nt;\n"),
              std::string::npos);
    EXPECT_NE(entry.find("\nStartupWMClass=org.example.notes\n"), std::string::npos);

    const std::string plain =
        DebPackager::desktopEntry("org.example.notes", "Notes", "org.example.notes", false, {});
    // Without an icon or URL schemes the keys must be absent altogether, not present with empty
    // values.
    EXPECT_EQ(plain.find("Icon="), std::string::npos);
    EXPECT_EQ(plain.find("MimeType="), std::string::npos);
}

}  // namespace
}  // namespace vellora
