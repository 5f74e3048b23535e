// The alternative engine in a real WebKit web view: the page served from its own scheme,
// the bridge, and a snapshot of the web application taking over across restarts until the
// native build changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LogCapture.h"
#include "WebKitShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "plugins/echo/BridgeEcho.h"
#include "webview/VLRWKWebViewEngine.h"

namespace vellora {
namespace {

class VLRWKWebViewEnginePageTest : public test::PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        VLRPluginClasses::registerClass<VLRWKWebViewEngine>("VLRWKWebViewEngine");
        VLRPluginClasses::registerClass<BridgeEcho>("BridgeEcho");
        setVersion("1");
        // One class plays two parts: the preference selects it as the web view engine, and the
        // LiveUpdate feature lets script call it as a plug-in.
        writeConfig(
            R"(<preference name="VelloraWebViewEngine" value="VLRWKWebViewEngine"/>)"
            R"(<feature name="BridgeEcho"><param name="ios-package" value="BridgeEcho"/></feature>)"
            R"(<feature name="LiveUpdate"><param name="ios-package" value="VLRWKWebViewEngine"/>)"
            R"(</feature>)");
        writeFile("www/index.html", page(kEcho, "", "bundle"));
    }

    void setVersion(const std::string& code) {
        // Only CFBundleVersion varies while the short version stays 1.0, so a test that changes
        // the code shows the effect of the build number alone.
        writeInfo("<key>CFBundleVersion</key><string>" + code +
                  "</string><key>CFBundleShortVersionString</key><string>1.0</string>");
    }

    // A fresh launch of the application.
    void restart() {
        // Drops the old engine and controller before start() builds new ones. SetUp does not run
        // again, so the written files stay as they are.
        engine.reset();
        controller.reset();
        start();
    }

    std::string readyTitle() {
        // Waits for velloraReady so that the title is not read from a page still starting; the
        // fallback text makes a failed comparison readable.
        const Json title = pageValue("window.velloraReady ? document.title : null");
        return title.is_string() ? title.get<std::string>() : "(never ready)";
    }

    // Echoes a text through the bridge once the page is ready.
    static constexpr const char* kEcho = R"(
        document.addEventListener('deviceready', function () {
          vellora.exec(function (answer) { window.echoed = answer; },
                       function (e) { window.echoed = 'failed: ' + e; },
                       'BridgeEcho', 'echo', ['round trip']);
        });)";
};

TEST_F(VLRWKWebViewEnginePageTest, ASnapshotServesAfterASwitchAndARestartUntilANewBuild) {
    test::LogCapture log;
    start();
    EXPECT_EQ(readyLocation(), "kestu://localhost");
    EXPECT_EQ(readyTitle(), "bundle");
    EXPECT_EQ(pageValue("window.echoed"), "round trip");
    EXPECT_EQ(pageValue("window.WEBVIEW_SERVER_URL === undefined ? 'none' : 'set'"), "none");

    // The folder needs its own vellora.js, since the snapshot is served in place of the bundle.
    // "deep" stays empty, so /deep/route names no file.
    const auto folder = VLRWKWebViewEngine::snapshotsFolder() / "web-2";
    std::filesystem::create_directories(folder / "deep");
    std::ofstream(folder / "index.html") << page(kEcho, "", "snapshot");
    std::ofstream(folder / "vellora.js") << test::repositoryFile("js/vellora.js");

    // A bad name is refused and the page stays; a good one reloads into the snapshot.
    runInPage(R"(vellora.exec(function () { window.switched = 'ok'; },
                              function (e) { window.switched = e; },
                              'LiveUpdate', 'setServerBasePath', ['../web-2']);)");
    const Json refusal = pageValue("window.switched");
    ASSERT_TRUE(refusal.is_string());
    EXPECT_NE(refusal, "ok");
    // No callbacks are passed, because the reload discards the page that would receive the answer.
    runInPage("vellora.exec(null, null, 'LiveUpdate', 'setServerBasePath', ['web-2']);");
    // The old page already has a title, so pageValue alone would answer "bundle" at once; the loop
    // asks again until the new page is there. A wait that runs out is caught by the next check.
    platform::RunLoop::runUntil([&] { return pageValue("document.title") == "snapshot"; },
                                test::kPagePatience);
    EXPECT_EQ(readyTitle(), "snapshot");
    EXPECT_EQ(readyLocation(), "kestu://localhost");
    EXPECT_EQ(pageValue("window.echoed"), "round trip") << "the snapshot's page has the bridge";
    // The expression gives null until a fetch has stored its result, so each further evaluation
    // starts another fetch. True means the route without a file answered with the snapshot's start
    // page.
    EXPECT_EQ(pageValue("fetch('/deep/route').then(r => r.text()).then(t => "
                        "window.routed = t.includes('<title>snapshot</title>')), "
                        "window.routed === undefined ? null : window.routed"),
              true);

    runInPage(R"(vellora.exec(function () { window.persisted = true; }, null,
                              'LiveUpdate', 'persistServerBasePath', []);)");
    // The restart discards the page, so the success answer must arrive first.
    ASSERT_EQ(pageValue("window.persisted"), true);

    restart();
    EXPECT_EQ(readyTitle(), "snapshot") << "a restart keeps the snapshot";

    setVersion("2");
    restart();
    EXPECT_EQ(readyTitle(), "bundle") << "a new native build starts from its own bundle";
    // The new build also clears the stored path, so later launches do not return to the snapshot.
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().objectForKey("serverBasePath"), "");
    EXPECT_FALSE(log.mentions("Failed to load webpage")) << log.text();
}

TEST_F(VLRWKWebViewEnginePageTest, MediaIsFetchedInRangesAsAPlayerAsksForIt) {
    // 3 * 1024 * 1024 + 5 gives 3145733 bytes, so the last index is 3145732. The repeating
    // alphabet makes a wrong offset visible: index 3145730 leaves 16 when divided by 26, so the
    // tail reads "qrs".
    std::string clip(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < clip.size(); ++i) {
        clip[i] = static_cast<char>('a' + i % 26);
    }
    writeFile("www/clip.mp4", clip);
    start();
    ASSERT_EQ(readyTitle(), "bundle");
    runInPage(R"(
        window.ranges = null;
        Promise.all(['bytes=0-1', 'bytes=3145730-', 'bytes=99999999-'].map(range =>
          fetch('/clip.mp4', {headers: {Range: range}}).then(r => r.text().then(t =>
            [r.status, r.headers.get('Content-Range'), t]))))
        .then(all => { window.ranges = all; }, e => { window.ranges = String(e); });)");
    const Json ranges = pageValue("window.ranges");
    // A rejected fetch stores its error as a string, which fails here with the message shown.
    ASSERT_TRUE(ranges.is_array()) << ranges.dump();
    EXPECT_EQ(ranges[0], Json::array({206, "bytes 0-1/3145733", "ab"}));
    // An open-ended range runs to the last byte, here three bytes. Promise.all keeps the order of
    // the requests, so the indexes match the list above.
    EXPECT_EQ(ranges[1], Json::array({206, "bytes 3145730-3145732/3145733", clip.substr(3145730)}));
    // The third range starts past the end of the clip and must be refused, not answered with the
    // whole file.
    EXPECT_EQ(ranges[2][0], 416);
}

}  // namespace
}  // namespace vellora
