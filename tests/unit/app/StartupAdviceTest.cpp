/*
 * Writes small bundles into a scratch folder, runs them through checkAppBundle and looks at the
 * lines of advice that StartupAdvice::forBundle gives for the resulting facts. One test varies the
 * start page, the other the plug-in classes. Both compare the number of lines too, so a bundle
 * must be sound in every respect but the one under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "app/StartupAdvice.h"
#include "shell/VLRLogger.h"
#include "shell/VLRPluginClasses.h"

namespace vellora {
namespace {

using test::ScratchFolder;

// Writes config.xml anew on each call, so one folder can serve several cases. A bundle that fails
// the check returns an empty list, which looks like a bundle without advice, but the expectation
// has then already failed the test.
std::vector<std::string> adviceFor(const ScratchFolder& folder, const std::string& widgetBody) {
    folder.write("config.xml", R"(<widget id="org.example.advice">)" + widgetBody + "</widget>");
    std::string error;
    const auto facts = checkAppBundle(folder.path(), &error);
    EXPECT_TRUE(facts) << error;
    return facts ? StartupAdvice::forBundle(folder.path(), *facts) : std::vector<std::string>{};
}

TEST(StartupAdvice, AMissingStartPageIsNamedWithTheWayToFixIt) {
    ScratchFolder folder;
    folder.write("www/start.html", "<p>here</p>");
    const struct {
        const char* content;
        const char* missing;
    } cases[] = {
        {"", "www/index.html"},
        {R"(<content src="main.html"/>)", "www/main.html"},
        {R"(<content src="/"/>)", "www/index.html"},
        {R"(<content src="start.html?x=1#top"/>)", nullptr},
        {R"(<content src="https://example.org/app"/>)", nullptr},
    };
    for (const auto& c : cases) {
        const auto lines = adviceFor(folder, c.content);
        // A null entry means that no advice is due: the query and fragment are cut off before the
        // file is looked for, and a remote page has no file to look for. The streamed front() is
        // evaluated only when the expectation fails, that is when the list has a line.
        if (c.missing == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.content << ": " << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.content;
        EXPECT_NE(lines[0].find(std::string("the start page ") + c.missing + " is missing"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("<content src="), std::string::npos);
    }
}

TEST(StartupAdvice, APlugInClassTheBuildDoesNotHaveIsNamedWithItsService) {
    // Without this registration the Console feature would be reported as well and the count of one
    // would not hold.
    VLRPluginClasses::registerClass<VLRLogger>("VLRLogger");
    ScratchFolder folder;
    // An existing start page, even an empty one, keeps the advice about a missing page out of the
    // list.
    folder.write("www/index.html", "");
    // The second parameter is spelled IOS-Package on purpose: its class must be found whatever the
    // case of the name.
    const auto lines = adviceFor(
        folder,
        R"(<feature name="Console"><param name="ios-package" value="VLRLogger"/></feature>)"
        R"(<feature name="Camera"><param name="IOS-Package" value="VLRCamera"/></feature>)");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("the service \"Camera\" the plug-in class \"VLRCamera\""),
              std::string::npos)
        << lines[0];
}

}  // namespace
}  // namespace vellora
