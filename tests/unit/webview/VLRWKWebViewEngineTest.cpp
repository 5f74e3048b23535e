/*
 * Runs the alternative web view engine inside a real view controller, with a scripted backend in
 * place of a browser, and checks what it serves, injects, answers and refuses. A test writes files
 * and preferences into a temporary bundle, calls start() to load the controller, then drives the
 * page side through the backend and the command side through call(). The user defaults outlive a
 * start(), so calling it again stands for a relaunch that finds the stored versions and snapshot
 * name. Because the configuration is read while the controller loads, files, preferences and
 * plug-in classes have to be in place before start().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationScripts.h"
#include "LogCapture.h"
#include "RecorderPlugin.h"
#include "RecordingCommandDelegate.h"
#include "ShellFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/ScriptedWebViewBackend.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebView.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRNavigationVeto.h"
#include "webview/KSTAssetHandler.h"
#include "webview/VLRWKWebViewEngine.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::ScriptedWebViewBackend;
using platform::URL;
using platform::URLRequest;
using platform::WebView;

// Answers true to every navigation question, which here means "let it load". With it registered, a
// link that is still refused must have been stopped by the engine itself and not for want of a
// plug-in's consent.
class AllowAll : public VLRPlugin, public VLRNavigationVeto {
  public:
    bool shouldOverrideLoadWithRequest(const URLRequest&, int) override { return true; }
};

// Fixture that holds one launch at a time. The controller and the engine are shared pointers,
// while the backend is a raw pointer into the engine's web view, so it is valid only until the
// next start() or TearDown().
class VLRWKWebViewEngineTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The factory must be in place before a controller loads, because start() expects the
        // engine's web view to sit on a scripted backend and asserts that it does.
        WebView::setBackendFactory(WebView::scriptedBackendFactory());
        VLRPluginClasses::registerClass<VLRWKWebViewEngine>("VLRWKWebViewEngine");
        VLRPluginClasses::registerClass<test::RecorderPlugin>("RecorderPlugin");
        writeFile("www/index.html", "<html>bundle</html>");
        setVersions("1", "1.0");
    }

    void TearDown() override {
        // The controller and the engine go first, so that their web view is released while the
        // scripted factory and the fixture's folders still exist.
        controller.reset();
        engine.reset();
        WebView::setBackendFactory({});
        ShellFixture::TearDown();
    }

    // Writes the native build's code and name into the bundle's information file. The engine
    // compares them with the stored pair at the next start, so a change has no effect on a
    // controller that is already loaded.
    void setVersions(const std::string& code, const std::string& name) {
        writeInfo("<key>CFBundleVersion</key><string>" + code +
                  "</string><key>CFBundleShortVersionString</key><string>" + name +
                  "</string><key>CFBundleDisplayName</key><string>Demo</string>");
    }

    static std::string preference(const std::string& name, const std::string& value) {
        return "<preference name=\"" + name + "\" value=\"" + value + "\"/>";
    }

    // One launch of the application with the alternative engine.
    void start(const std::string& elements = "") {
        // The previous launch is released before the new configuration is written, so two
        // controllers never exist side by side and the new one finds just the stored defaults.
        controller.reset();
        engine.reset();
        writeConfig(preference("VelloraWebViewEngine", "VLRWKWebViewEngine") +
                    R"(<feature name="Rec"><param name="ios-package" value="RecorderPlugin"/>)"
                    R"(</feature>)" +
                    elements);
        controller = loadController();
        engine = std::dynamic_pointer_cast<VLRWKWebViewEngine>(controller->webViewEngine());
        // A failed ASSERT leaves this helper but not the test that called it. The test would then
        // go on with a null engine or backend.
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(engine->webKitView(), nullptr);
        backend = ScriptedWebViewBackend::of(*engine->webKitView());
        ASSERT_NE(backend, nullptr);
        // Replaces the engine's command delegate with the recording one, which is where call()
        // looks for the results.
        engine->setCommandDelegate(replies);
    }

    // Creates a folder with an index.html under the engine's snapshots folder and returns its
    // path. The folder is not served until its name is given to setServerBasePath or found in the
    // stored defaults.
    fs::path snapshot(const std::string& name, const std::string& page) {
        const fs::path folder = VLRWKWebViewEngine::snapshotsFolder() / name;
        fs::create_directories(folder);
        std::ofstream(folder / "index.html") << page;
        return folder;
    }

    // The page the engine serves at its root now.
    std::string servedPage() {
        // Asks the engine's own scheme handler for the root address and reads the body straight
        // from the task, so the result is what a page would get and not merely the folder the
        // engine reports. The completion is left empty because the bytes are read right after the
        // call.
        auto task = std::make_shared<platform::URLSchemeTask>(
            URLRequest(*URL::URLWithString(engine->localServer() + "/")),
            platform::URLSchemeTask::Completion{});
        engine->handler()->startURLSchemeTask(*engine->webKitView(), task);
        const Bytes bytes = task->receivedBytes();
        return {bytes.begin(), bytes.end()};
    }

    // Runs one engine action as the page would, through a member pointer and a made-up command
    // with callback "cb", and returns the result sent to that callback.
    VLRPluginResult call(void (VLRWKWebViewEngine::*action)(const VLRInvokedUrlCommand&),
                         Json arguments) {
        // Replies of an earlier call have to go, or the count of one below would include them.
        replies->replies.clear();
        (engine.get()->*action)(VLRInvokedUrlCommand(std::move(arguments), "cb", "Kestu", "x"));
        EXPECT_EQ(replies->replies.size(), 1u) << "every call is answered once";
        // Without a reply to "cb" the helper hands back NoResult, so the test fails on its status
        // check instead of on an exception from at().
        return replies->replies.count("cb")
                   ? replies->replies.at("cb")
                   : VLRPluginResult::resultWithStatus(VLRCommandStatus::NoResult);
    }

    static Json stored(const char* key) {
        return platform::UserDefaults::standardUserDefaults().objectForKey(key);
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<VLRWKWebViewEngine> engine;
    ScriptedWebViewBackend* backend = nullptr;
    std::shared_ptr<test::RecordingCommandDelegate> replies =
        std::make_shared<test::RecordingCommandDelegate>();
};

TEST_F(VLRWKWebViewEngineTest, ServesTheStartPageFromItsSchemeAndHost) {
    // The first five rows fall back to "kestu": no scheme given, schemes the engine does not take
    // ("https", "file", "about", matched whatever their case) and a text that is no scheme at all.
    // The last row shows that a usable scheme is lowered ("MyApp" becomes "myapp") and that the
    // host is taken over.
    const struct {
        std::string elements;
        std::string server;
    } cases[] = {
        {"", "kestu://localhost"},
        {preference("iosScheme", "https"), "kestu://localhost"},
        {preference("iosScheme", "FILE"), "kestu://localhost"},
        {preference("iosScheme", "about"), "kestu://localhost"},
        {preference("iosScheme", "no scheme"), "kestu://localhost"},
        {preference("iosScheme", "MyApp") + preference("Hostname", "app.example"),
         "myapp://app.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        test::LogCapture log;
        start(c.elements);
        EXPECT_EQ(engine->localServer(), c.server);
        ASSERT_FALSE(backend->loadedRequests().empty());
        EXPECT_EQ(backend->loadedRequests().back().url.absoluteString(), c.server)
            << "the start page is the server's root";
        EXPECT_EQ(servedPage(), "<html>bundle</html>");
        EXPECT_TRUE(log.contains("Using Kestu WKWebView")) << log.text();
        EXPECT_TRUE(backend->inspectable());
    }
}

// Follows one snapshot through five launches: chosen for the run, persisted, kept by a restart,
// passed over while deploys are off, and dropped when the build changes. The steps depend on each
// other through the user defaults, so their order matters.
TEST_F(VLRWKWebViewEngineTest, ASnapshotMadeTheStartFolderLastsUntilTheBuildChanges) {
    snapshot("build-2", "<html>snapshot 2</html>");
    start();
    EXPECT_EQ(stored("lastBinaryVersionCode"), "1") << "the first start stores the versions";
    EXPECT_EQ(stored("lastBinaryVersionName"), "1.0");
    EXPECT_EQ(stored("serverBasePath"), "");
    EXPECT_EQ(servedPage(), "<html>bundle</html>");

    // Taken before the switch, so that the check below counts the one reload the switch causes and
    // not the start page's own load.
    const auto loadsBefore = backend->loadedRequests().size();
    EXPECT_EQ(call(&VLRWKWebViewEngine::setServerBasePath, {"build-2"}).status(),
              VLRCommandStatus::OK);
    EXPECT_EQ(servedPage(), "<html>snapshot 2</html>");
    ASSERT_EQ(backend->loadedRequests().size(), loadsBefore + 1) << "the page is reloaded";
    EXPECT_EQ(backend->loadedRequests().back().url.absoluteString(), "kestu://localhost");
    EXPECT_EQ(call(&VLRWKWebViewEngine::getServerBasePath, Json::array()).message(),
              (VLRWKWebViewEngine::snapshotsFolder() / "build-2").string());
    EXPECT_EQ(stored("serverBasePath"), "") << "a switch alone is for this run";
    EXPECT_EQ(call(&VLRWKWebViewEngine::persistServerBasePath, Json::array()).status(),
              VLRCommandStatus::OK);
    EXPECT_EQ(stored("serverBasePath"), "build-2");

    start();
    EXPECT_EQ(servedPage(), "<html>snapshot 2</html>") << "a restart keeps the snapshot";

    // With DisableDeploy the bundle is served although "build-2" is still stored. The preference
    // bypasses the stored name and does not erase it.
    start(preference("DisableDeploy", "true"));
    EXPECT_EQ(servedPage(), "<html>bundle</html>");
    EXPECT_EQ(stored("serverBasePath"), "build-2") << "nothing is forgotten with deploys off";

    // Only the version code changes, from 1 to 2, while the name stays "1.0". One differing value
    // is enough to drop the snapshot.
    setVersions("2", "1.0");
    start();
    EXPECT_EQ(servedPage(), "<html>bundle</html>") << "a new native build serves its bundle";
    EXPECT_EQ(stored("lastBinaryVersionCode"), "2");
    EXPECT_EQ(stored("serverBasePath"), "");
    // The versions match again at this start, so the bundle is served because the stored name was
    // cleared and not because of a version difference.
    start();
    EXPECT_EQ(servedPage(), "<html>bundle</html>");

    // Persisting while the bundle serves stores no snapshot name.
    EXPECT_EQ(call(&VLRWKWebViewEngine::persistServerBasePath, Json::array()).status(),
              VLRCommandStatus::OK);
    EXPECT_EQ(stored("serverBasePath"), "");
}

// A snapshot name must be one plain folder inside the snapshots folder that holds a real
// index.html. Anything else leaves the served folder as it was, whether the name comes from the
// page or from the stored defaults.
TEST_F(VLRWKWebViewEngineTest, OnlyUsableSnapshotFoldersAreServed) {
    snapshot("good", "<html>good</html>");
    fs::create_directories(VLRWKWebViewEngine::snapshotsFolder() / "no-index");
    // This folder has a readable index.html but lies outside the snapshots folder. The two links
    // below lead to it, once as the folder itself and once as the page inside a real folder, so
    // existence alone cannot decide.
    const fs::path elsewhere = bundle().parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "index.html") << "<html>elsewhere</html>";
    fs::create_symlink(elsewhere, VLRWKWebViewEngine::snapshotsFolder() / "link-out");
    fs::create_directories(VLRWKWebViewEngine::snapshotsFolder() / "index-link");
    fs::create_symlink(elsewhere / "index.html",
                       VLRWKWebViewEngine::snapshotsFolder() / "index-link" / "index.html");
    start();
    // The length 6 keeps the zero byte inside the text "good\0x". Code that read it as a C string
    // would see "good", which is a usable snapshot, and would accept it. The last two entries are
    // a number and null, so a wrong type has to be answered with an error as well.
    for (const Json& name :
         {Json(""), Json("/"), Json(".."), Json("."), Json(elsewhere.string()), Json("good/.."),
          Json("../Library"), Json("missing"), Json("no-index"), Json("link-out"),
          Json("index-link"), Json(std::string("good\0x", 6)), Json(5), Json()}) {
        SCOPED_TRACE(name.dump());
        test::LogCapture log;
        const auto result = call(&VLRWKWebViewEngine::setServerBasePath, Json::array({name}));
        EXPECT_EQ(result.status(), VLRCommandStatus::Error);
        EXPECT_TRUE(result.message().is_string() && !result.message().get<std::string>().empty());
        EXPECT_EQ(servedPage(), "<html>bundle</html>");
        EXPECT_TRUE(log.mentions("the served folder stays")) << log.text();
    }

    // A stored name that stopped being usable starts the bundle, and says so.
    for (const char* name : {"no-index", "missing", "../../..", "link-out"}) {
        // The name goes directly into the defaults, past the checks of setServerBasePath, so the
        // start itself has to judge it again.
        SCOPED_TRACE(name);
        platform::UserDefaults::standardUserDefaults().setObjectForKeyAndSynchronize(
            name, "serverBasePath");
        test::LogCapture log;
        start();
        EXPECT_EQ(servedPage(), "<html>bundle</html>");
        EXPECT_TRUE(log.mentions("serving the bundle's www folder instead")) << log.text();
    }
    // The refused names before it leave no lasting effect: a usable folder is still accepted in
    // the same launch.
    EXPECT_EQ(call(&VLRWKWebViewEngine::setServerBasePath, {"good"}).status(),
              VLRCommandStatus::OK);
    EXPECT_EQ(servedPage(), "<html>good</html>");
}

TEST_F(VLRWKWebViewEngineTest, InjectsTheApplicationsScriptsAtDocumentStart) {
    // Collects the injected sources in order and leaves out the script that stops scrolling, which
    // these starts also receive because they do not set ScrollEnabled.
    const auto scripts = [this] {
        std::vector<std::string> sources;
        for (const auto& script : test::applicationScripts(engine->webKitView()->configuration())) {
            EXPECT_EQ(script.injectionTime, platform::UserScriptInjectionTime::AtDocumentStart);
            if (script.source != VLRWKWebViewEngine::kNoScrollingScript) {
                sources.push_back(script.source);
            }
        }
        return sources;
    };
    {
        test::LogCapture log;
        // Neither script file exists yet. The start must still succeed, with no script injected
        // and one log line for each missing file.
        start(preference("AutoInjectVellora", "true"));
        EXPECT_TRUE(scripts().empty());
        EXPECT_TRUE(test::forwardsConsole(engine->webKitView()->configuration()));
        EXPECT_TRUE(log.contains("VLRWKWebViewEngine: WK plugin was not found")) << log.text();
        EXPECT_TRUE(log.contains("VLRWKWebViewEngine: vellora.js WAS NOT FOUND")) << log.text();
    }
    // The file ends in a line comment on purpose. The engine's assignment has to start on a new
    // line, or it would become part of that comment and never run.
    writeFile("www/wk-plugin.js", "var wk = 1; // ends in a comment");
    // The path lookup appears twice, so replacing just the first occurrence would be noticed.
    writeFile("www/vellora.js",
              "var pathPrefix = findVelloraPath();\nx();\nvar pathPrefix = findVelloraPath();");
    // The host contains a single quote. It stays intact because the address is written as a
    // double-quoted literal.
    start(preference("Hostname", "it's") + preference("AutoInjectVellora", "true"));
    EXPECT_EQ(
        scripts(),
        (std::vector<std::string>{
            "var wk = 1; // ends in a comment\nwindow.WEBVIEW_SERVER_URL = \"kestu://it's\";",
            "var pathPrefix = \"kestu://it's/\";\nx();\nvar pathPrefix = \"kestu://it's/\";"}));

    // The keyboard's settings reach the page only when the keyboard plug-in is built in.
    VLRPluginClasses::registerClass<test::RecorderPlugin>("VLRKestuKeyboard");
    start(preference("KeyboardResize", "false"));
    // The keyboard script is expected last, after whatever else was injected. It sets the plug-in
    // flag and passes on the resize preference as false.
    EXPECT_EQ(scripts().back(),
              "window.Kestu = window.Kestu || {};window.Kestu.keyboardPlugin=true;"
              "window.Kestu.keyboardResizes=false");
}

// Without "ScrollEnabled" the page did scroll: every page now gets the script that keeps
// it in place, unless scrolling is asked for.
TEST_F(VLRWKWebViewEngineTest, PagesScrollOnlyWhenScrollEnabledIsTrue) {
    const struct {
        std::string preference;
        bool scrolls;
    } cases[] = {
        {"", false},
        {preference("ScrollEnabled", "false"), false},
        {preference("ScrollEnabled", "true"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preference);
        start(c.preference);
        const auto scripts = test::applicationScripts(engine->webKitView()->configuration());
        // Both the source and the injection time must match. The same script injected at another
        // time would not count as stopping the page.
        const bool stops = std::any_of(scripts.begin(), scripts.end(), [](const auto& script) {
            return script.source == VLRWKWebViewEngine::kNoScrollingScript &&
                   script.injectionTime == platform::UserScriptInjectionTime::AtDocumentStart;
        });
        EXPECT_EQ(stops, !c.scrolls);
    }
}

TEST_F(VLRWKWebViewEngineTest, PageMessagesRunCommandsAndStopScrolling) {
    start();
    // The body is one JSON string that contains the command's text, not a JSON array, so the
    // engine has to parse it before the command can run.
    ASSERT_TRUE(backend->postMessage("vellora", Json(R"(["cb1", "Rec", "record", ["hi"]])")));
    auto recorder =
        std::dynamic_pointer_cast<test::RecorderPlugin>(controller->getCommandInstance("Rec"));
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"hi\""});

    // Two nested views with opposite states: the outer one can scroll, the inner one is hidden and
    // has scrolling off. A handler that simply enabled scrolling on each view it meets would
    // change the inner one.
    auto scroller = std::make_shared<platform::ScrollView>(platform::Rect{0, 0, 10, 10});
    auto hidden = std::make_shared<platform::ScrollView>(platform::Rect{0, 0, 10, 10});
    hidden->setHidden(true);
    hidden->setScrollEnabled(false);
    engine->webKitView()->addSubview(scroller);
    scroller->addSubview(hidden);
    test::LogCapture log;
    ASSERT_TRUE(backend->postMessage("stopScroll", Json::object()));
    EXPECT_TRUE(log.contains("VLRWKWebViewEngine: handleStopScroll"));
    EXPECT_EQ(backend->evaluatedScripts().back(), "window.KestuStopScroll.fire()");
    EXPECT_TRUE(scroller->isScrollEnabled());
    EXPECT_FALSE(hidden->isScrollEnabled()) << "a view that does not scroll is left alone";
}

TEST_F(VLRWKWebViewEngineTest, SystemLinksOpenOutsideAndForeignPagesAreRefused) {
    start();
    // The decision is an optional. Comparing it with false therefore also fails when the engine
    // gave no answer at all.
    const auto decide = [this](const std::string& text) {
        platform::NavigationAction action(URLRequest(*URL::URLWithString(text)));
        return backend->requestNavigation(action)->decision;
    };
    EXPECT_EQ(decide("kestu://localhost/page.html"), true) << "the application's own pages";
    EXPECT_EQ(decide("https://example.org/"), false);
    EXPECT_TRUE(platform::Application::shared().openURLRequests().empty());

    controller->registerPluginWithPluginName(std::make_shared<AllowAll>(), "AllowAll");
    // Mail and telephone links leave; the others only when listed as intents.
    platform::Application::shared().setIntentFilter([](const std::string& link) {
        return link.starts_with("sms:") || link.starts_with("facetime:");
    });
    // AllowAll is already registered, yet each of these links is refused as a page load, so the
    // engine settles them before a plug-in's answer counts. "TEL:" shows that the case of the
    // scheme does not matter.
    for (const char* link : {"mailto:a@example.org", "TEL:123", "sms:1", "facetime:x", "maps:q"}) {
        EXPECT_EQ(decide(link), false) << link;
    }
    // Four of the five links leave: mailto and tel without being listed, sms and facetime through
    // the intent filter. "maps:q" passes no filter and goes nowhere.
    EXPECT_EQ(platform::Application::shared().openURLRequests().size(), 4u);
    EXPECT_EQ(platform::Application::shared().openURLRequests().front(), "mailto:a@example.org");
    EXPECT_EQ(decide("https://example.org/"), true) << "a plug-in allowed it";
}

// A request for a new window gets a null web view, and the target is not loaded in the existing
// page either.
TEST_F(VLRWKWebViewEngineTest, NewWindowsOpenNothing) {
    start();
    platform::NavigationAction action(URLRequest(*URL::URLWithString("kestu://localhost/x")));
    action.targetIsMainFrame = false;
    const auto loads = backend->loadedRequests().size();
    EXPECT_EQ(engine->webKitView()->uiDelegate()->createWebView(
                  *engine->webKitView(), engine->webKitView()->configuration(), action),
              nullptr);
    EXPECT_EQ(backend->loadedRequests().size(), loads);
}

TEST_F(VLRWKWebViewEngineTest, AHiddenKeyboardLeavesNoOffsetPastTheContent) {
    // The view is 400 high, so the largest offset is the content height minus 400. For 1000 that
    // is 600: an offset of 900 is pulled back to 600, while 300 and exactly 600 stay. For 200 the
    // difference is negative and the offset becomes 0. The horizontal offset of 7 is never
    // touched.
    const struct {
        double contentHeight, offsetY, expectedY;
    } cases[] = {{1000, 900, 600}, {1000, 300, 300}, {200, 50, 0}, {1000, 600, 600}};
    for (const auto& c : cases) {
        platform::ScrollView view(platform::Rect{0, 0, 100, 400});
        view.setContentSize({100, c.contentHeight});
        view.setContentOffset({7, c.offsetY});
        VLRWKWebViewEngine::keyboardWillHide(view);
        EXPECT_EQ(view.contentOffset().y, c.expectedY) << c.contentHeight << " " << c.offsetY;
        EXPECT_EQ(view.contentOffset().x, 7);
    }
}

TEST_F(VLRWKWebViewEngineTest, AnUnknownEngineNameFallsBackToTheDefault) {
    // Loads the controller directly, because start() both names the alternative engine and asserts
    // that it was created.
    writeConfig(preference("VelloraWebViewEngine", "NoSuchEngine"));
    test::LogCapture log;
    controller = loadController();
    EXPECT_TRUE(
        log.contains("The web view engine 'NoSuchEngine' cannot be used; "
                     "'VLRWebViewEngine' serves the page instead."))
        << log.text();
    ASSERT_NE(controller->webViewEngine(), nullptr);
    // The engine that took over sits in the plug-in table under the name from the configuration,
    // so a lookup by that name still finds it although its class is another one.
    EXPECT_EQ(std::dynamic_pointer_cast<VLRWKWebViewEngine>(controller->webViewEngine()), nullptr);
    EXPECT_EQ(controller->pluginObjects().count("NoSuchEngine"), 1u)
        << "registered under the name asked for";
}

}  // namespace
}  // namespace vellora
