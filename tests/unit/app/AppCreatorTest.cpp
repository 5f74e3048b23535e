/*
 * Creates application bundles in scratch folders through AppCreator::create and reads the written
 * files back to check them. The plist and config.xml go through the platform's parsers, so a name
 * that broke their syntax would show as a parse failure or a changed value, while the page and the
 * README are compared as text. The refusal tests look at the disk as well as at the outcome,
 * because a refused call must leave the folder as it was. The last two tests need no disk: they
 * feed tables to the identifier check and to the default identifier, whose results must pass that
 * same check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ScratchFolder.h"
#include "app/AppCreator.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/XmlParser.h"
#include "shell/VLRConfigParser.h"

namespace vellora {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

TEST(AppCreator, ANewBundleCarriesItsNameAndIdThroughEveryFileKind) {
    // A name with markup in it must reach the window title, the page and the README as
    // itself, not break the XML files or inject into the page.
    ScratchFolder folder;
    // Holds an ampersand, angle brackets and both kinds of quote, the characters that XML and HTML
    // escape. The plist must give the name back unchanged and the page title must carry it
    // escaped.
    const std::string name = "Notes & <b>\"Co's\"</b>";
    const auto outcome =
        AppCreator::create({folder / "notes", std::string("org.example.notes"), name});
    ASSERT_TRUE(outcome.created) << outcome.message;
    EXPECT_NE(outcome.message.find("vellora run " + (folder / "notes").string()),
              std::string::npos);

    const auto info = platform::PropertyList::read(folder / "notes/Info.plist");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ((*info)["CFBundleIdentifier"], "org.example.notes");
    EXPECT_EQ((*info)["CFBundleDisplayName"], name);

    VLRConfigParser config;
    auto xml = platform::XmlParser::fromFile(folder / "notes/config.xml");
    ASSERT_TRUE(xml);
    // The delegate is set before parse() because the parser reports to it while reading. The
    // config object is declared first and so outlives the parser that points to it.
    xml->setDelegate(&config);
    ASSERT_TRUE(xml->parse());
    EXPECT_EQ(config.startPage(), "/");  // the application's root: www/index.html
    EXPECT_EQ(config.settings().value("scheme", ""), "app");
    for (const char* service :
         {"file", "filetransfer", "sqliteplugin", "http", "nativestorage", "documentviewer",
          "inappbrowser", "streamingmedia", "safariviewcontroller", "fileopener2"}) {
        EXPECT_TRUE(config.pluginsDict().contains(service)) << service;
    }

    const std::string page = ScratchFolder::read(folder / "notes/www/index.html");
    EXPECT_NE(page.find("<title>Notes &amp; &lt;b&gt;&quot;Co&#39;s&quot;&lt;/b&gt;</title>"),
              std::string::npos);
    // Searches the whole page, so the page template may not use a b element or an at sign of its
    // own either.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder was left";
    // rfind with position 0 tries the very start alone, which makes this a prefix test: the README
    // opens with the raw name as its heading.
    EXPECT_EQ(ScratchFolder::read(folder / "notes/README.md").rfind("# " + name + "\n", 0), 0u);
    for (const char* file : {"www/vellora.js", "www/vellora-api.js", "www/vellora.d.ts",
                             "www/app.js", "www/style.css"}) {
        EXPECT_GT(fs::file_size(folder / "notes" / file), 0u) << file;
    }
}

TEST(AppCreator, AFolderWithAnythingInItIsNeverWrittenInto) {
    ScratchFolder folder;
    folder.write("busy/index.html", "mine");
    folder.write("plain-file", "x");
    fs::create_directories(folder / "empty");

    const auto busy = AppCreator::create({folder / "busy", {}, {}});
    EXPECT_FALSE(busy.created);
    EXPECT_NE(busy.message.find("is not empty"), std::string::npos) << busy.message;
    // A refusal must neither change the file that was there nor add a new one beside it.
    EXPECT_EQ(ScratchFolder::read(folder / "busy/index.html"), "mine");
    EXPECT_FALSE(fs::exists(folder / "busy/config.xml"));

    const auto file = AppCreator::create({folder / "plain-file", {}, {}});
    EXPECT_FALSE(file.created);
    EXPECT_NE(file.message.find("is not a folder"), std::string::npos) << file.message;

    // An existing folder is accepted as long as it is empty, and missing parents are made on the
    // way.
    EXPECT_TRUE(AppCreator::create({folder / "empty", {}, {}}).created);
    EXPECT_TRUE(AppCreator::create({folder / "new/deeper", {}, {}}).created);
    EXPECT_TRUE(fs::exists(folder / "new/deeper/www/index.html"));
}

TEST(AppCreator, ABadIdOrNameIsRefusedBeforeAnythingIsWritten) {
    ScratchFolder folder;
    // Each call has one bad value and leaves the other out, so the refusal can be traced to it: an
    // identifier without a dot, then a name with a line break.
    EXPECT_FALSE(AppCreator::create({folder / "a", std::string("notes"), {}}).created);
    EXPECT_FALSE(AppCreator::create({folder / "b", {}, std::string("two\nlines")}).created);
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_FALSE(fs::exists(folder / "b"));
}

TEST(AppCreator, IdentifiersAreReverseDomainNames) {
    const struct {
        const char* identifier;
        bool valid;
    } cases[] = {
        {"org.example.notes", true},
        {"a.b", true},
        {"org.ex-ample.my_app2", true},
        {"notes", false},
        {"", false},
        {"org..notes", false},
        {".org.notes", false},
        {"org.notes.", false},
        {"9org.notes", false},
        {"org.2notes", false},
        {"org.notes2.v2", true},
        {"org.no tes", false},
        {"org/notes", false},
        {"org.notes\n", false},
        {"org.n\xc3\xb6tes", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppCreator::isValidIdentifier(c.identifier), c.valid) << c.identifier;
    }
    // The shape is as good as that of a.b, but at 162 characters the length alone has to refuse
    // it.
    EXPECT_FALSE(AppCreator::isValidIdentifier("a." + std::string(160, 'b')));
}

TEST(AppCreator, TheDefaultIdComesFromTheFolderName) {
    const struct {
        const char* folder;
        const char* identifier;
    } cases[] = {
        {"/tmp/Notes", "org.example.notes"},  {"/tmp/my-app 2/", "org.example.myapp2"},
        {"/tmp/2048", "org.example.app2048"}, {"/tmp/\xc3\xa9t\xc3\xa9", "org.example.t"},
        {"/tmp/---", "org.example.app"},
    };
    // Characters that an identifier label cannot hold are dropped: my-app 2 becomes myapp2, and
    // the accented name keeps its one ASCII letter, t. A label may not begin with a digit, so 2048
    // becomes app2048, and a name with nothing left becomes app.
    for (const auto& c : cases) {
        const auto identifier = AppCreator::defaultIdentifier(c.folder);
        EXPECT_EQ(identifier, c.identifier) << c.folder;
        EXPECT_TRUE(AppCreator::isValidIdentifier(identifier)) << identifier;
    }
}

}  // namespace
}  // namespace vellora
