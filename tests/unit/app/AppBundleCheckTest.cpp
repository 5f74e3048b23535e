/*
 * Builds small bundles in a scratch folder and checks which ones checkAppBundle refuses, with what
 * message, and where the identifier, display name and icon come from when Info.plist and
 * config.xml both have a say. A test writes its files first and then calls the fixture's check(),
 * which looks at the folder as it stands and hands over the shared error string for the failure
 * text. A successful result keeps notes, which explain a fallback, apart from warnings, which
 * report a conflict. Several messages are compared whole, so new wording in the checker must be
 * matched here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ScratchFolder.h"
#include "app/AppBundleCheck.h"

namespace vellora {
namespace {

// The entries go in as raw XML with no escaping, so a caller passes finished key and string pairs
// or nothing at all.
std::string plist(const std::string& entries) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + entries +
           "</dict></plist>";
}

std::string key(const std::string& name, const std::string& value) {
    return "<key>" + name + "</key><string>" + value + "</string>";
}

class AppBundleCheckTest : public ::testing::Test {
  protected:
    // The same error string is passed on every call, so a test that checks twice reads the message
    // of the latest failure.
    std::optional<AppBundleFacts> check() { return checkAppBundle(folder.path(), &error); }

    test::ScratchFolder folder;
    std::string error;
};

TEST_F(AppBundleCheckTest, AFolderThatIsNoBundleIsRefusedSayingWhatIsMissing) {
    // Refusal messages start with the folder as the caller gave it, so the expected text is built
    // from this path.
    const std::string name = folder.path().string();
    EXPECT_FALSE(check());
    EXPECT_EQ(error, name +
                         " is not an application bundle: it has no Info.plist, config.xml or "
                         "www folder");

    // The www folder itself, given by mistake: pages, but nothing of a bundle.
    folder.write("index.html", "<p>hi</p>");
    EXPECT_FALSE(check());
    EXPECT_EQ(error, name +
                         " is not an application bundle: it has no Info.plist, config.xml or "
                         "www folder");

    // One sign of a bundle is enough to change the answer: with config.xml there, the message
    // names just the www folder that is still lacking.
    folder.write("config.xml", R"(<widget id="org.example.a"/>)");
    EXPECT_FALSE(check());
    EXPECT_EQ(error, name + " is not an application bundle: it has no www folder");

    // A path that is a file gets its own message, before there is talk of missing bundle parts.
    EXPECT_FALSE(checkAppBundle(folder / "index.html", &error));
    EXPECT_EQ(error, (folder / "index.html").string() + " is not a folder");
}

TEST_F(AppBundleCheckTest, WithoutAnInformationListTheWidgetIdIsTheIdentityAndSaysSo) {
    folder.write("www/index.html", "");
    // The spaces around the id are deliberate: the identifier expected below has them trimmed.
    folder.write("config.xml",
                 R"(<?xml version="1.0"?><widget id=" org.example.todo "><name>To-do</name>)"
                 R"(</widget>)");
    const auto facts = check();
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->identifier, "org.example.todo");
    EXPECT_EQ(facts->displayName, "To-do");
    EXPECT_EQ(facts->notes, (std::vector<std::string>{
                                "vellora: no Info.plist; the bundle identifier is config.xml's "
                                "widget id org.example.todo"}));
    EXPECT_TRUE(facts->warnings.empty());
}

TEST_F(AppBundleCheckTest, NoIdentityAtAllIsAnError) {
    folder.write("www/index.html", "");
    folder.write("config.xml", R"(<widget><name>Nameless</name></widget>)");
    // An Info.plist that exists but holds only a display name does not count as an identity, and
    // neither does the shared name "Nameless".
    folder.write("Info.plist", plist(key("CFBundleDisplayName", "Nameless")));
    EXPECT_FALSE(check());
    EXPECT_EQ(error, folder.path().string() +
                         " has no bundle identifier: neither a CFBundleIdentifier in Info.plist "
                         "nor an id on config.xml's widget");
}

TEST_F(AppBundleCheckTest, AConfigurationThatIsNotWellFormedNamesFileLineAndColumn) {
    folder.write("www/index.html", "");
    folder.write("Info.plist", plist(key("CFBundleIdentifier", "org.example.a")));
    // In the second line two spaces and <name> fill columns 1 to 8, A is column 9 and </ takes 10
    // and 11, so the mismatched name starts at column 12, the position the message gives.
    folder.write("config.xml", "<widget id=\"org.example.a\">\n  <name>A</nam>\n</widget>\n");
    EXPECT_FALSE(check());
    EXPECT_EQ(error, (folder / "config.xml").string() +
                         " is not well-formed XML: line 2, column 12: mismatched tag");
}

TEST_F(AppBundleCheckTest, ADamagedInformationListIsAnError) {
    folder.write("www/index.html", "");
    folder.write("Info.plist", "<plist><dict><key>broken");
    EXPECT_FALSE(check());
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // parser's own reason after the colon is left open.
    EXPECT_EQ(error.rfind((folder / "Info.plist").string() + " cannot be read: ", 0), 0u) << error;
}

TEST_F(AppBundleCheckTest, DifferingIdentifiersWarnAndTheInformationListWins) {
    folder.write("www/index.html", "");
    folder.write("Info.plist", plist(key("CFBundleIdentifier", "org.example.plist")));
    folder.write("config.xml", R"(<widget id="org.example.config"><name>C</name></widget>)");
    const auto facts = check();
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->identifier, "org.example.plist");
    EXPECT_EQ(facts->warnings,
              (std::vector<std::string>{
                  "vellora: the bundle identifier org.example.plist in Info.plist differs from "
                  "the widget id org.example.config in config.xml; org.example.plist is used"}));
    // A conflict is a warning and not a note, because here Info.plist did supply the identifier
    // and no fallback took place.
    EXPECT_TRUE(facts->notes.empty());
}

TEST_F(AppBundleCheckTest, TheDisplayNameIsTheFirstOneGiven) {
    struct Case {
        std::string plistEntries;
        std::string configName;
        std::string expected;
    };
    // The rows remove one source at a time: CFBundleDisplayName, then CFBundleName, then the
    // trimmed config.xml name, and last the bundle identifier.
    const Case cases[] = {
        {key("CFBundleDisplayName", "Shown") + key("CFBundleName", "Short"), "Config", "Shown"},
        {key("CFBundleName", "Short"), "Config", "Short"},
        {"", "  Config  ", "Config"},
        {"", "", "org.example.a"},
    };
    folder.write("www/index.html", "");
    for (const auto& c : cases) {
        // Both files are rewritten for every row, so that no name from the row before can satisfy
        // the next one.
        folder.write("Info.plist",
                     plist(key("CFBundleIdentifier", "org.example.a") + c.plistEntries));
        folder.write("config.xml", c.configName.empty()
                                       ? std::string("<widget/>")
                                       : "<widget><name>" + c.configName + "</name></widget>");
        const auto facts = check();
        ASSERT_TRUE(facts) << error;
        EXPECT_EQ(facts->displayName, c.expected);
    }
}

TEST_F(AppBundleCheckTest, TheIconIsAFileInsideTheBundleOnly) {
    // The "../" row below reaches this folder through its last path component, which works only
    // while both scratch folders share a parent. Otherwise that row would pass merely because the
    // file is not found.
    test::ScratchFolder outside;
    outside.write("secret.png", "png");
    folder.write("www/index.html", "");
    folder.write("res/icon.png", "png");
    // The link itself lies inside the bundle while its target does not, so a check on the path
    // text alone would accept it.
    std::filesystem::create_symlink(outside / "secret.png", folder / "link.png");
    struct Case {
        std::string plistIcon;
        std::string configIcon;
        std::filesystem::path expected;
    };
    // An icon may be named without its extension, as res/icon gives res/icon.png, and a missing
    // one in Info.plist falls through to config.xml. Dots in a path are harmless when the result
    // stays inside, but leaving by "..", an absolute path or a link yields no icon.
    const Case cases[] = {
        {"res/icon.png", "", folder / "res/icon.png"},
        {"res/icon", "", folder / "res/icon.png"},
        {"", "res/icon.png", folder / "res/icon.png"},
        {"missing.png", "res/icon.png", folder / "res/icon.png"},
        {"../" + outside.path().filename().string() + "/secret.png", "", ""},
        {(outside / "secret.png").string(), "", ""},
        {"link.png", "", ""},
        {"res/../res/./icon.png", "", folder / "res/icon.png"},
    };
    for (const auto& c : cases) {
        folder.write("Info.plist",
                     plist(key("CFBundleIdentifier", "org.example.a") +
                           (c.plistIcon.empty() ? "" : key("CFBundleIconFile", c.plistIcon))));
        folder.write("config.xml", c.configIcon.empty()
                                       ? std::string("<widget/>")
                                       : "<widget><icon src=\"" + c.configIcon + "\"/></widget>");
        const auto facts = check();
        ASSERT_TRUE(facts) << error;
        // An empty path stands for no icon and must skip canonical(), which throws for a path that
        // does not exist. The others are resolved because the temporary folder may itself be
        // reached through a link.
        const auto expected =
            c.expected.empty() ? std::filesystem::path() : std::filesystem::canonical(c.expected);
        EXPECT_EQ(facts->iconFile, expected) << c.plistIcon << " / " << c.configIcon;
    }
}

}  // namespace
}  // namespace vellora
