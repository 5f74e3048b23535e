// Pages written the way web frameworks write them, in a real WebKit web view: a router
// reading location.pathname, databases opened at start, downloads, permission prompts and
// media of the bundle.
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "WebKitShellFixture.h"

namespace vellora {
namespace {

using WebAppPageTest = test::PageFixture;

// What a history-mode router does: the path names the view; "/" is the home view, and
// a path it does not know shows nothing.
constexpr const char* kRouter = R"(
    window.routes = { '/': 'home', '/about': 'about' };
    window.route = () => window.routes[location.pathname] || null;
    window.go = (path) => { history.pushState({}, '', path); };
)";

TEST_F(WebAppPageTest, AHistoryRouterStartsAtTheRootAndADeepLinkSurvivesReload) {
    const struct {
        const char* content;
        const char* startURL;
    } cases[] = {
        {R"(<content src="/"/>)", "app://localhost/"},
        {R"(<content src="./"/>)", "app://localhost/"},
        {R"(<content src=""/>)", "app://localhost/"},
        {"", "app://localhost/"},
        {R"(<content src="index.html"/>)", "app://localhost/"},
        {R"(<content src="/?lang=fr"/>)", "app://localhost/?lang=fr"},
    };
    writeFile("www/index.html", page(kRouter));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeConfig(std::string(R"(<preference name="scheme" value="app"/>)") + c.content);
        test::LogCapture log;
        start();
        ASSERT_EQ(readyLocation(), c.startURL);
        EXPECT_EQ(pageValue("window.route()"), "home");
        EXPECT_FALSE(log.mentions("was not found")) << log.text();
        engine.reset();
        controller.reset();
    }

    // A route the router pushed is a deep link: reloading it serves the same page.
    writeConfig(R"(<preference name="scheme" value="app"/><content src="/"/>)");
    start();
    ASSERT_EQ(readyLocation(), "app://localhost/");
    runInPage("window.go('/about')");
    ASSERT_EQ(pageValue("location.pathname === '/about' ? window.route() : null"), "about");
    runInPage("window.velloraReady = false; location.reload()");
    EXPECT_EQ(readyLocation(), "app://localhost/about");
    EXPECT_EQ(pageValue("window.route()"), "about");
}

}  // namespace
}  // namespace vellora
