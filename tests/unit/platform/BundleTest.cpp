/*
 * Opens Bundle on folders built for the purpose and checks its information list, its resource
 * lookup and its localized strings. A test writes property lists and plain files into the
 * fixture's scratch folder, builds a Bundle on that folder and compares what it returns.
 * LogCapture stands beside it, so a test can ask both for silence in ordinary cases and for one
 * log line after damage. Two things are shared by the whole process: the locale variables, which
 * the fixture clears and restores, and the main bundle path, which the one test that changes it
 * puts back itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "ScratchFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

namespace vellora::platform {
namespace {

using Format = PropertyList::Format;

// Sets the locale variables for one test and puts the old values back after.
class LocaleEnvironment {
  public:
    // Leaves the test with no language preference, whatever the machine has set. A variable that
    // was unset is saved as nullopt and not as an empty string, so the destructor can tell the two
    // apart and unset it again.
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // Copied into a string before the unsetenv below, because the pointer from getenv need
            // not stay valid once the variable changes.
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
    }
    // Runs after a failed ASSERT too, since that only returns from the test body and the fixture
    // owning this object is still destroyed.
    ~LocaleEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // Only the given variables set; the others unset.
    void set(const std::map<std::string, std::string>& values) {
        // Clears all four first, so that nothing is left from an earlier call in the same test.
        // After a case with LC_ALL and LANG, a case with LANG alone must not still see LC_ALL.
        for (const char* name : kNames) {
            ::unsetenv(name);
        }
        // A name outside kNames would be set here but neither cleared by the next call nor
        // restored at the end, so callers keep to those four.
        for (const auto& [name, value] : values) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

  private:
    // Saving and clearing both go by this list. If Bundle comes to read another variable, it has
    // to be added here, or results would depend on the machine's settings.
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // One entry for each name in kNames; nullopt means the variable was unset before the test.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Gives each test a scratch folder, a log capture and cleared locale variables. gtest builds a new
// fixture object for each test, so these are not shared between tests.
class BundleTest : public ::testing::Test {
  protected:
    // Creates the parent folders first, so a path such as de.lproj/Localizable.strings works in an
    // empty scratch folder. A failed ASSERT returns only from this helper: the test is marked as
    // failed, but its body goes on.
    void writePlist(const std::filesystem::path& relative, const Json& value,
                    Format format = Format::Xml) {
        const auto file = folder / relative;
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(PropertyList::write(value, file, format));
    }

    test::ScratchFolder folder;
    test::LogCapture log;
    LocaleEnvironment locale;
};

TEST_F(BundleTest, ReadsTheInformationListInEitherFormat) {
    const Json info{{"CFBundleIdentifier", "org.example.app"},
                    {"CFBundleVersion", "7"},
                    {"UISupportedInterfaceOrientations", {"UIInterfaceOrientationPortrait"}}};
    for (const Format format : {Format::Xml, Format::Binary}) {
        writePlist("Info.plist", info, format);
        // A new Bundle in each round, as a Bundle keeps the list it has read; the binary file must
        // be read from disk, not answered from the XML round.
        const Bundle bundle(folder.path());
        EXPECT_EQ(bundle.infoDictionary(), info);
        EXPECT_EQ(bundle.bundleIdentifier(), "org.example.app");
        EXPECT_EQ(bundle.objectForInfoDictionaryKey("UISupportedInterfaceOrientations"),
                  info["UISupportedInterfaceOrientations"]);
        // A key that is not in the list gives a null value. The check of the log after the loop
        // covers this lookup too: asking for an absent key is no reason to log.
        EXPECT_TRUE(bundle.objectForInfoDictionaryKey("CFBundleExecutable").is_null());
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BundleTest, MissingInformationListIsEmptyAndQuiet) {
    const Bundle bundle(folder.path());
    // An empty object is expected here, not a null value, the same result as for a damaged list
    // further down.
    EXPECT_EQ(bundle.infoDictionary(), Json::object());
    EXPECT_EQ(bundle.bundleIdentifier(), "");
    EXPECT_TRUE(log.lines().empty());
}

// The list itself is sound and has the key, but the value is the number 3. The getter must give
// the same empty string as for a missing key, and neither throw nor return "3".
TEST_F(BundleTest, IdentifierThatIsNotTextCountsAsAbsent) {
    writePlist("Info.plist", Json{{"CFBundleIdentifier", 3}});
    EXPECT_EQ(Bundle(folder.path()).bundleIdentifier(), "");
}

TEST_F(BundleTest, DamagedInformationListIsEmptyAndLoggedOnce) {
    // Two kinds of damage: text that does not parse, because the string element is closed by the
    // dict tag, and a well-formed list whose root is an array where a dictionary is needed.
    const std::pair<const char*, std::string> cases[] = {
        {"broken XML", "<plist><dict><key>CFBundleIdentifier</key><string>x</dict></plist>"},
        {"not a dictionary", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
    };
    for (const auto& [name, contents] : cases) {
        // Lines left from the previous case would upset the count of exactly one below.
        log.clear();
        test::ScratchFolder bundleFolder;
        const auto file = bundleFolder.write("Info.plist", contents);
        const Bundle bundle(bundleFolder.path());
        // Several threads at once, as the first use may well be.
        std::vector<std::thread> threads;
        // Four threads race for the first read. If each of them read the file for itself, the log
        // could hold up to four lines, so the count below also checks that the reading is done
        // once.
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] { EXPECT_EQ(bundle.bundleIdentifier(), ""); });
        }
        // Joined before the results are checked, so the log is complete by then; destroying a
        // thread that is still joinable would end the process.
        for (auto& thread : threads) {
            thread.join();
        }
        // One more access after the threads are done; it must not add a second log line either.
        EXPECT_EQ(bundle.infoDictionary(), Json::object()) << name;
        ASSERT_EQ(log.lines().size(), 1u) << name;
        EXPECT_NE(log.lines()[0].find(file.string()), std::string::npos) << log.lines()[0];
    }
}

TEST_F(BundleTest, InformationListIsReadOnceAndFollowsTheMainBundlePath) {
    writePlist("A/Info.plist", Json{{"CFBundleIdentifier", "a"}});
    writePlist("B/Info.plist", Json{{"CFBundleIdentifier", "b"}});
    // Kept for the last line of the test. The path belongs to the whole process, and later tests
    // would otherwise look into this test's scratch folder. The checks in between are EXPECTs, so
    // a failed one does not skip the restoring.
    const auto previous = Bundle::mainBundle().bundlePath();

    Bundle::setMainBundlePath(folder / "A");
    // A reference into the bundle for A, held across the switch to B to check that the switch does
    // not free the dictionary behind it.
    const Json& first = Bundle::mainBundle().infoDictionary();
    EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "a");
    // The file changes on disk after the first read, yet the identifier must stay "a": the list is
    // kept and not read again.
    writePlist("A/Info.plist", Json{{"CFBundleIdentifier", "changed"}});
    EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "a");

    Bundle::setMainBundlePath(folder / "B");
    EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "b");
    EXPECT_EQ(first["CFBundleIdentifier"], "a");  // still valid after the switch

    Bundle::setMainBundlePath(previous);
}

TEST_F(BundleTest, BundleWithPathNeedsAnExistingFolder) {
    folder.write("file.txt", "x");
    std::filesystem::create_directories(folder / "Sub.bundle");

    // The path goes into Sub.bundle, out through ".." and in again. Paths are compared element by
    // element, without looking at the disk, so the check passes only if bundlePath() comes back
    // normalized.
    const auto bundle = Bundle::bundleWithPath(folder / "Sub.bundle" / ".." / "Sub.bundle");
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->bundlePath(), folder / "Sub.bundle");
    EXPECT_FALSE(Bundle::bundleWithPath(folder / "file.txt").has_value());
    EXPECT_FALSE(Bundle::bundleWithPath(folder / "missing").has_value());
    EXPECT_FALSE(Bundle::bundleWithPath("").has_value());
}

TEST_F(BundleTest, FindsResourcesByNameTypeAndFolder) {
    const auto config = folder.write("config.xml", "<widget/>");
    const auto index = folder.write("www/index.html", "<html/>");
    const auto readme = folder.write("README", "");
    // A folder whose name looks like a resource. Asking for css with type folder in www must find
    // nothing.
    std::filesystem::create_directories(folder / "www" / "css.folder");
    const Bundle bundle(folder.path());

    struct Case {
        const char* name;
        const char* type;
        const char* directory;
        std::optional<std::filesystem::path> expected;
    };
    // A subfolder can be given as the directory or as part of the name, so "index" in "www" and
    // "www/index" reach the same file, while "index" alone does not search subfolders. An empty
    // type adds no extension, which is how README is found. An empty name finds nothing, even with
    // type xml and config.xml in place.
    const Case cases[] = {
        {"config", "xml", "", config},          {"index", "html", "www", index},
        {"www/index", "html", "", index},       {"README", "", "", readme},
        {"config", "json", "", std::nullopt},   {"index", "html", "", std::nullopt},
        {"css", "folder", "www", std::nullopt}, {"", "xml", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = bundle.pathForResource(c.name, c.type, c.directory);
        // pathForResource returns text and not a path, so the expected path is turned into an
        // optional string before the two are compared.
        EXPECT_EQ(found,
                  c.expected ? std::optional<std::string>(c.expected->string()) : std::nullopt)
            << c.name << "." << c.type << " in '" << c.directory << "'";
        // The form with two arguments must agree with an empty directory. The cases with "www" are
        // left out, because it would search another place for them.
        if (std::string_view(c.directory).empty()) {
            EXPECT_EQ(bundle.pathForResource(c.name, c.type), found) << c.name;
        }
    }
}

TEST_F(BundleTest, ResourceBundleInsideTheApplicationBundle) {
    folder.write("VLRFile.bundle/icon.png", "png");
    writePlist("VLRFile.bundle/de.lproj/Localizable.strings", Json{{"Delete", "L\u00F6schen"}});
    writePlist("VLRFile.bundle/en.lproj/Localizable.strings", Json{{"Delete", "Delete it"}},
               Format::Binary);
    const Bundle app(folder.path());

    const auto plugin = Bundle::bundleWithPath(app.bundlePath() / "VLRFile.bundle");
    ASSERT_TRUE(plugin.has_value());
    EXPECT_EQ(plugin->pathForResource("icon", "png"),
              (folder / "VLRFile.bundle/icon.png").string());
    // There is no de_AT.lproj, so the region is dropped and de.lproj answers.
    locale.set({{"LANG", "de_AT.UTF-8"}});
    EXPECT_EQ(plugin->localizedStringForKey("Delete", "", ""), "L\u00F6schen");
    // French has no table in this bundle, so the search ends at English.
    locale.set({{"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(plugin->localizedStringForKey("Delete", "", ""), "Delete it");
    // The outer bundle has no table of its own and must not borrow the nested one, so the key
    // itself comes back.
    EXPECT_EQ(app.localizedStringForKey("Delete", "", ""), "Delete");
}

// Every Localizable table holds "greeting" with a different text, so the result tells which file
// answered. For de_DE the search goes through de_DE and de, then Base, with en and the bundle's
// root behind it. The keys such as "onlyRoot" exist in one table only and show that the search
// gets that far.
TEST_F(BundleTest, LocalizedStringsFallBackThroughLanguagesBaseEnglishAndRoot) {
    writePlist("de_DE.lproj/Localizable.strings", Json{{"greeting", "Servus"}});
    writePlist("de.lproj/Localizable.strings", Json{{"greeting", "Hallo"}, {"bye", "Tsch\u00FCss"}},
               Format::Binary);
    writePlist("de.lproj/Errors.strings", Json{{"failed", "Fehlgeschlagen"}});
    writePlist("Base.lproj/Localizable.strings",
               Json{{"greeting", "Hello from Base"}, {"onlyBase", "B"}});
    writePlist("en.lproj/Localizable.strings", Json{{"greeting", "Hello"}, {"onlyEnglish", "E"}});
    writePlist("Localizable.strings", Json{{"onlyRoot", "R"}, {"greeting", "root"}});
    const Bundle bundle(folder.path());

    struct Case {
        std::map<std::string, std::string> environment;
        const char* key;
        const char* value;
        const char* table;
        const char* expected;
    };
    // The search goes on key by key: for de_DE, "bye" is missing from the de_DE table, so de
    // answers although de_DE has a table. An empty table name means Localizable, which is why
    // "failed" needs "Errors". A key found nowhere gives the default text, or the key if that is
    // empty. LANGUAGE goes before LANG: with fr:de and en_US there is no French table, so German
    // answers with "Hallo".
    const Case cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, "greeting", "", "", "Servus"},
        {{{"LANG", "de_DE.UTF-8"}}, "bye", "", "", "Tsch\u00FCss"},
        {{{"LANG", "de_DE.UTF-8"}}, "onlyBase", "", "", "B"},
        {{{"LANG", "de_DE.UTF-8"}}, "onlyEnglish", "", "", "E"},
        {{{"LANG", "de_DE.UTF-8"}}, "onlyRoot", "", "", "R"},
        {{{"LANG", "de_DE.UTF-8"}}, "failed", "", "Errors", "Fehlgeschlagen"},
        {{{"LANG", "de_DE.UTF-8"}}, "failed", "", "", "failed"},
        {{{"LANG", "de_DE.UTF-8"}}, "missing", "Default text", "", "Default text"},
        {{{"LANG", "de_DE.UTF-8"}}, "missing", "", "", "missing"},
        {{{"LANG", "de_CH.UTF-8"}}, "greeting", "", "", "Hallo"},
        {{{"LANGUAGE", "fr:de"}, {"LANG", "en_US.UTF-8"}}, "greeting", "", "", "Hallo"},
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, "greeting", "", "", "Servus"},
        {{{"LC_MESSAGES", "de"}, {"LANG", "fr_FR.UTF-8"}}, "greeting", "", "", "Hallo"},
        {{{"LANG", "C"}}, "greeting", "", "", "Hello from Base"},
        {{}, "greeting", "", "", "Hello from Base"},
    };
    for (const auto& c : cases) {
        // One Bundle serves all cases, so it has to look at the language on each lookup and not
        // once when it is built.
        locale.set(c.environment);
        EXPECT_EQ(bundle.localizedStringForKey(c.key, c.value, c.table), c.expected)
            << c.key << " in table '" << c.table << "'";
    }
}

TEST_F(BundleTest, DamagedStringsTableIsLoggedAndSkipped) {
    // Quoted pairs with an equals sign are not a property list this reader accepts, so the German
    // table counts as damaged and English has to answer.
    const auto damaged = folder.write("de.lproj/Localizable.strings", "\"greeting\" = \"Hallo\";");
    writePlist("en.lproj/Localizable.strings", Json{{"greeting", "Hello"}});
    locale.set({{"LANG", "de_DE.UTF-8"}});
    const Bundle bundle(folder.path());

    EXPECT_EQ(bundle.localizedStringForKey("greeting", "", ""), "Hello");
    // The second lookup must not log again, so the failure has to be remembered along with the
    // tables that were read.
    EXPECT_EQ(bundle.localizedStringForKey("greeting", "", ""), "Hello");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(damaged.string()), std::string::npos) << log.lines()[0];
}

TEST_F(BundleTest, PreferredLanguagesComeFromTheLocaleVariables) {
    // A locale gives its full name, the same with a hyphen, and the bare language; encoding and
    // modifier are dropped, so sr_RS@latin becomes sr_RS, sr-RS, sr. The entries of LANGUAGE come
    // first in their order, then those of the locale. In pt_BR:pt:en, "pt" arises twice but is
    // listed once. LC_ALL hides LC_MESSAGES, which hides LANG. C and POSIX name no language and
    // give an empty list.
    const std::pair<std::map<std::string, std::string>, std::vector<std::string>> cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE", "de-DE", "de"}},
        {{{"LANG", "sr_RS@latin"}}, {"sr_RS", "sr-RS", "sr"}},
        {{{"LANGUAGE", "pt_BR:pt:en"}, {"LANG", "de_DE.UTF-8"}},
         {"pt_BR", "pt-BR", "pt", "en", "de_DE", "de-DE", "de"}},
        {{{"LC_ALL", "fr_FR"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "de"}}, {"fr_FR", "fr-FR", "fr"}},
        {{{"LC_MESSAGES", "it_IT"}, {"LANG", "de"}}, {"it_IT", "it-IT", "it"}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANG", "POSIX"}}, {}},
        {{}, {}},
    };
    for (const auto& [environment, expected] : cases) {
        locale.set(environment);
        EXPECT_EQ(Bundle::preferredLanguages(), expected);
    }
}

}  // namespace
}  // namespace vellora::platform
