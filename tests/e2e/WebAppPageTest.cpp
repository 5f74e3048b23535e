// Pages written the way web frameworks write them, in a real WebKit web view: a router
// reading location.pathname, databases opened at start, downloads, permission prompts and
// media of the bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LogCapture.h"
#include "PdfBuilder.h"
#include "ScratchFolder.h"
#include "WebKitShellFixture.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "plugins/document-viewer/ReaderThumbQueue.h"
#include "plugins/document-viewer/TamberlineDocumentViewer.h"
#include "plugins/storage/SQLitePlugin.h"

namespace vellora {
namespace {

class WebAppPageTest : public test::PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        VLRPluginClasses::registerClass<SQLitePlugin>("SQLitePlugin");
        VLRPluginClasses::registerClass<TamberlineDocumentViewer>("TamberlineDocumentViewer");
        writeFile("www/vellora-api.js", test::ScratchFolder::read(VELLORA_API_JS));
    }
    void TearDown() override {
        auto& queue = ReaderThumbQueue::sharedInstance();
        queue.loadQueue().waitUntilAllOperationsAreFinished();
        queue.workQueue().waitUntilAllOperationsAreFinished();
        platform::BackgroundQueue::shared().waitUntilIdle();
        PageFixture::TearDown();
    }

    // A page on the promise API whose script runs once the bridge is ready.
    static std::string apiPage(const std::string& script) {
        return R"(<!doctype html><html><head><meta charset="utf-8">)"
               R"(<script src="vellora.js"></script><script src="vellora-api.js"></script>)"
               R"(<script>window.result = null;
document.addEventListener('deviceready', async () => {
  try { window.result = await (async () => {)" +
               script + R"(})(); } catch (e) { window.result = { failed: String(e.message || e) }; }
});</script></head><body></body></html>)";
    }
};

constexpr const char* kAppScheme = R"(<preference name="scheme" value="app"/>)";
constexpr const char* kSqlFeature =
    R"(<feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin"/></feature>)";
constexpr const char* kViewerFeature =
    R"(<feature name="DocumentViewer"><param name="ios-package" )"
    R"(value="TamberlineDocumentViewer"/></feature>)";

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

TEST_F(WebAppPageTest, ADatabaseOpenedAtStartOpensAgainAfterEachReload) {
    // As the application template does: open at start, then use it; the page is reloaded
    // the way "vellora run --watch" reloads it after an edit.
    writeFile("www/index.html", apiPage(R"(
        const db = await vellora.sql.open('notes.db');
        await db.execute('CREATE TABLE IF NOT EXISTS visit (n INTEGER)');
        await db.execute('INSERT INTO visit VALUES (1)');
        return (await db.execute('SELECT count(*) AS c FROM visit')).rows[0].c;)"));
    writeConfig(std::string(kAppScheme) + kSqlFeature);
    test::LogCapture log;
    start();
    for (int visit = 1; visit <= 10; ++visit) {
        SCOPED_TRACE(visit);
        ASSERT_EQ(pageValue("window.result"), visit);
        runInPage("window.result = null; location.reload()");
    }
    EXPECT_FALSE(log.mentions("already open")) << log.text();
}

TEST_F(WebAppPageTest, TheViewerFindsTheBundlesFilesAsThePageNamesThem) {
    test::SimpleDocument(2).write(bundle() / "www" / "guide.pdf");
    std::filesystem::create_directories(bundle() / "www" / "docs");
    test::SimpleDocument(1).write(bundle() / "www" / "docs" / "manual.pdf");
    test::SimpleDocument(1).write(bundle() / "beside.pdf");
    writeFile("www/index.html", apiPage(R"(
        const names = ['guide.pdf', '/guide.pdf', './guide.pdf', 'app://localhost/guide.pdf',
                       'docs/manual.pdf', '/docs/../guide.pdf', '../beside.pdf',
                       '/%2E%2E/beside.pdf', 'missing.pdf', 'https://example.org/guide.pdf'];
        const answers = {};
        for (const name of names) { answers[name] = await vellora.pdf.canView(name); }
        return answers;)"));
    writeConfig(std::string(kAppScheme) + kViewerFeature);
    start();
    const Json answers = pageValue("window.result");
    EXPECT_EQ(answers, (Json{{"guide.pdf", true},
                             {"/guide.pdf", true},
                             {"./guide.pdf", true},
                             {"app://localhost/guide.pdf", true},
                             {"docs/manual.pdf", true},
                             {"/docs/../guide.pdf", true},
                             {"../beside.pdf", false},
                             {"/%2E%2E/beside.pdf", false},
                             {"missing.pdf", false},
                             {"https://example.org/guide.pdf", false}}));

    // The docs' example: the viewer comes up on the bundle's file.
    showInWindow();
    runInPage("vellora.pdf.view('guide.pdf', { onOpen: () => { window.opened = true; } })");
    EXPECT_EQ(pageValue("window.opened || null"), true);
    EXPECT_TRUE(
        std::dynamic_pointer_cast<TDVReaderViewController>(controller->presentedViewController()));
}

}  // namespace
}  // namespace vellora
