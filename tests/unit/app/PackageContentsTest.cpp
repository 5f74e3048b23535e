/*
 * Feeds tables of bundle values to the PackageContents functions that turn them into Linux package
 * metadata, and compares the exact results. An empty optional means that the value is refused,
 * while other inputs are repaired or replaced by a default, and the tables fix which of these
 * happens. The calls shown need no files and share no state, apart from the warnings list that the
 * category test passes in. The last test fills a PackageFacts by hand and checks the desktop entry
 * line by line, with values that try to add lines or list items.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/PackageContents.h"

namespace vellora {
namespace {

TEST(PackageContents, PackageNamesComeFromTheIdentifier) {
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
    // Capitals are lowered and an underscore becomes a hyphen, so Org.Example.My_App gives
    // org.example.my-app. Other unfit characters refuse the name instead of being dropped, as do a
    // leading hyphen and a single letter.
    for (const auto& c : cases) {
        EXPECT_EQ(PackageContents::packageNameFor(c.identifier), c.name) << c.identifier;
    }
}

TEST(PackageContents, VersionsAreOnesDebianAndRpmAcceptWithARevision) {
    using Version = std::optional<std::pair<std::string, std::string>>;
    const struct {
        const char* shortVersion;
        const char* bundleVersion;
        Version version;
    } cases[] = {
        {"1.2.3", "7", Version({"1.2.3", "7"})},
        {"1.2.3", "", Version({"1.2.3", "1"})},
        {"1.2.3", "7b", Version({"1.2.3", "1"})},
        {"", "", Version({"0.1.0", "1"})},
        {"2.0~beta1", "", Version({"2.0~beta1", "1"})},
        {"v1.0", "", std::nullopt},
        {"1.0 final", "", std::nullopt},
        {"1.0\n", "", std::nullopt},
        {"1:2.0", "", std::nullopt},
        {"1.0-2", "", std::nullopt},
    };
    // The pair is version and revision. A bundle version that is not a plain number, such as 7b or
    // an empty one, gives revision 1, and an empty short version gives 0.1.0. Colon and hyphen are
    // refused in the version because Debian uses them to split off the epoch and the revision:
    // 1.0-2 would read as version 1.0, revision 2.
    for (const auto& c : cases) {
        EXPECT_EQ(PackageContents::versionOf(c.shortVersion, c.bundleVersion), c.version)
            << c.shortVersion;
    }
}

TEST(PackageContents, AMaintainerHasANameAndAnAddressThatCanBeWrittenTo) {
    const struct {
        // When set, the option decides alone; the two environment values count only when it is
        // empty.
        std::optional<std::string> option;
        const char* fullName;
        const char* email;
        std::optional<std::string> maintainer;
    } cases[] = {
        {"Ada Lovelace <ada@example.org>", nullptr, nullptr, "Ada Lovelace <ada@example.org>"},
        {"  Ada   Lovelace   <ada@example.org> ", nullptr, nullptr,
         "Ada Lovelace <ada@example.org>"},
        {std::nullopt, "Ada Lovelace", "ada@example.org", "Ada Lovelace <ada@example.org>"},
        {std::nullopt, nullptr, "Ada <ada@example.org>", "Ada <ada@example.org>"},
        // The option wins over the environment, and a bad option is not replaced by it.
        {"Bob <bob@example.net>", "Ada", "ada@example.org", "Bob <bob@example.net>"},
        {"bob@example.net", "Ada", "ada@example.org", std::nullopt},
        {std::nullopt, nullptr, nullptr, std::nullopt},
        {std::nullopt, "Ada", nullptr, std::nullopt},
        {std::nullopt, nullptr, "ada@example.org", std::nullopt},
        {"org.example.notes <org.example.notes@localhost>", nullptr, nullptr, std::nullopt},
        {"Ada <ada@mail.localdomain>", nullptr, nullptr, std::nullopt},
        {"Ada <ada@host>", nullptr, nullptr, std::nullopt},
        {"<ada@example.org>", nullptr, nullptr, std::nullopt},
        {"Ada <a@b@example.org>", nullptr, nullptr, std::nullopt},
        {"Ada <ada@example.org> <x@example.org>", nullptr, nullptr, std::nullopt},
        {"Ada\nDescription: x <ada@example.org>", nullptr, nullptr,
         "Ada Description: x <ada@example.org>"},
    };
    // Runs of white space, line breaks included, shrink to one space, so a name cannot start a new
    // control field. Addresses at localhost, at a localdomain or at a host without a dot are
    // refused because mail could not reach them from elsewhere, and so is an address with no name
    // before it.
    for (const auto& c : cases) {
        EXPECT_EQ(PackageContents::maintainerFrom(c.option, c.fullName, c.email), c.maintainer)
            << c.option.value_or("(none)");
    }
}

TEST(PackageContents, TheSynopsisIsTheDescriptionsFirstSentenceOnOneShortLine) {
    const struct {
        const char* description;
        const char* synopsis;
    } cases[] = {
        {"Notes you keep.", "Notes you keep"},
        {"  Notes you keep. They sync!\n\nMore.", "Notes you keep"},
        {"Keeps notes\nacross lines and v1.2 dots", "Keeps notes across lines and v1.2 dots"},
        {"", ""},
        {"A very long first sentence that goes on and on about everything the application "
         "does for the people who use it",
         "A very long first sentence that goes on and on about everything the application"},
    };
    // A full stop ends the sentence only where white space or the end of the text follows, so v1.2
    // stays whole. The long text is cut between words: the kept part has 79 characters, and the
    // next word would make it 84.
    for (const auto& c : cases) {
        EXPECT_EQ(PackageContents::synopsisOf(c.description), c.synopsis) << c.description;
    }
}

TEST(PackageContents, OnlyRegisteredDesktopCategoriesAreKept) {
    std::vector<std::string> warnings;
    // Both semicolon and comma separate items. Blank items and the second Office vanish without a
    // warning, and the X- prefix lets an unregistered name through, so the two warnings are left
    // for Bogus and Exec=x.
    EXPECT_EQ(
        PackageContents::categoriesFrom("Office; Utility;;Office,X-Notes;Bogus;Exec=x", warnings),
        (std::vector<std::string>{"Office", "Utility", "X-Notes"}));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("'Bogus'"), std::string::npos) << warnings[0];
}

TEST(PackageContents, TheDesktopEntryIsOneLinePerKeyWhateverTheBundleSays) {
    PackageFacts facts;
    facts.identifier = "org.example.Notes_App";
    facts.packageName = "org.example.notes-app";
    // A name with a line break would otherwise add keys of its own to the entry.
    facts.displayName = "Notes\nExec=evil";
    facts.synopsis = "Keeps notes";
    facts.categories = {"Office"};
    // A semicolon separates keywords in the entry, so one inside a keyword has to go: the first
    // item is written as memoExec=evil.
    facts.keywords = {"memo;Exec=evil", "jot"};
    facts.urlSchemes = {"notes", "nt"};
    const std::string entry =
        PackageContents::desktopEntry(facts, "/usr/bin/org.example.notes-app");
    EXPECT_NE(entry.find("\nName=Notes Exec=evil\n"), std::string::npos) << entry;
    // The search starts with a line break, so it finds an Exec key of its own but not the same
    // text inside the Name line, where it is harmless.
    EXPECT_EQ(entry.find("\nExec=evil"), std::string::npos) << entry;
    // The %u field code is where the desktop puts the link being opened; without it the scheme
    // handlers below would start the program with no link.
    EXPECT_NE(entry.find("\nExec=/usr/bin/org.example.notes-app %u\n"), std::string::npos);
    // Icon and window class use the identifier with its capitals and underscore, not the package
    // name made from it.
    EXPECT_NE(entry.find("\nIcon=org.example.Notes_App\n"), std::string::npos);
    EXPECT_NE(entry.find("\nStartupWMClass=org.example.Notes_App\n"), std::string::npos);
    EXPECT_NE(entry.find("\nCategories=Office;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nKeywords=memoExec=evil;jot;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/notes;x-scheme-handler/nt;\n"),
              std::string::npos);
}

}  // namespace
}  // namespace vellora
