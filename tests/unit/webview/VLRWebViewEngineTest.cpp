/*
 * Drives the default web view engine through a scripted backend and checks how it addresses pages,
 * builds its configuration, bridges messages, decides navigations, recovers from failures and
 * shows dialogs. Each fixture test writes its preferences with start(), which loads a controller
 * and keeps the engine and the backend behind its web view. The test then plays the web view's
 * part by posting messages, requesting navigations or ending the web process, and reads the
 * outcome from the backend, the log or the recorder plug-in. Tests that start more than once
 * release the controller and the engine in between. Dialog tests also need a key window, since
 * without one nothing can be presented.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationScripts.h"
#include "DialogSupport.h"
#include "LogCapture.h"
#include "RecorderPlugin.h"
#include "ShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/web/ScriptedWebViewBackend.h"
#include "platform/web/WebView.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRNavigationVeto.h"
#include "shell/VLRPreferences.h"
#include "webview/VLRIntentAndNavigationFilter.h"
#include "webview/VLRWebViewEngine.h"
#include "webview/VLRWebViewUIDelegate.h"
#include "webview/VLRWebViewWeakScriptMessageHandler.h"

namespace vellora {
namespace {

using platform::NavigationAction;
using platform::NavigationType;
using platform::ScriptedWebViewBackend;
using platform::URL;
using platform::URLRequest;
using platform::WebView;

// A function that returns a value cannot use ASSERT, so a text that does not parse is reported by
// EXPECT and the test goes on with a substitute URL.
URL url(const std::string& text) {
    auto parsed = URL::URLWithString(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : *URL::URLWithString("");
}

// A plug-in that answers the navigation question with a fixed answer and counts.
class VetoPlugin : public VLRPlugin, public VLRNavigationVeto {
  public:
    explicit VetoPlugin(bool answer) : answer_(answer) {}
    bool shouldOverrideLoadWithRequest(const URLRequest&, int navigationType) override {
        // The type is recorded before answering, so the list tells both how often the plug-in was
        // asked and what it was told.
        types.push_back(navigationType);
        return answer_;
    }
    std::vector<int> types;

  private:
    bool answer_;
};

// Fixture for one loaded controller. The backend is a raw pointer into the engine's web view and
// becomes invalid once the controller and the engine are released. The window is kept here so that
// it lives as long as the test presents something in it.
class VLRWebViewEngineTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Must precede start(), which looks for the scripted backend behind the engine's web view
        // and fails without it.
        WebView::setBackendFactory(WebView::scriptedBackendFactory());
        VLRPluginClasses::registerClass<VLRWebViewEngine>("VLRWebViewEngine");
        VLRPluginClasses::registerClass<test::RecorderPlugin>("RecorderPlugin");
        VLRPluginClasses::registerClass<VLRIntentAndNavigationFilter>(
            "VLRIntentAndNavigationFilter");
    }

    void TearDown() override {
        // Releases the web view's owners before the factory is taken away and before the fixture
        // cleans up.
        controller.reset();
        engine.reset();
        WebView::setBackendFactory({});
        ShellFixture::TearDown();
    }

    // Loads a controller whose config.xml holds these elements and a recorder plug-in.
    void start(const std::string& elements = "") {
        writeConfig(R"(<feature name="Rec"><param name="ios-package" value="RecorderPlugin"/>)"
                    R"(</feature>)" +
                    elements);
        // The configuration has to be written first, since loading the controller is what reads it
        // and creates the engine.
        controller = loadController();
        engine = std::dynamic_pointer_cast<VLRWebViewEngine>(controller->webViewEngine());
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(engine->webKitView(), nullptr);
        backend = ScriptedWebViewBackend::of(*engine->webKitView());
        ASSERT_NE(backend, nullptr);
    }

    static std::string preference(const std::string& name, const std::string& value) {
        return "<preference name=\"" + name + "\" value=\"" + value + "\"/>";
    }

    // Builds the expected address with the same URL class the shell uses, so escaping and the
    // temporary folder's path do not have to be spelled out in the tests.
    std::string wwwURL(const std::string& relative) const {
        return URL::fileURLWithPath(bundle() / "www" / relative).absoluteString();
    }

    WebView& webView() { return *engine->webKitView(); }

    // Presenting needs a window, so tests call this after start() and before they ask for a
    // dialog.
    void showInWindow() { window = test::showInKeyWindow(controller); }
    std::shared_ptr<VLRWebViewUIDelegate::Dialog> presentedDialog() {
        return test::presentedDialog(*controller);
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<VLRWebViewEngine> engine;
    ScriptedWebViewBackend* backend = nullptr;
    std::shared_ptr<platform::Window> window;
};

// ------------------------------------------------------------------ scheme

TEST_F(VLRWebViewEngineTest, SchemePreferenceChoosesHowTheStartPageIsServed) {
    // One configuration and what has to follow from it. An empty startURL stands for the start
    // page's file URL, which is known only at run time because the bundle lies in a temporary
    // folder.
    struct Case {
        std::string elements;
        std::optional<std::string> assetsURL;  // also the app scheme's prefix
        std::optional<std::string> appScheme;
        std::string startURL;  // "" for the start page's file URL
    };
    // Without a scheme, or with "file" in any case, pages load from file URLs. "https" and "HTTP"
    // are not taken over but become "app". Other names are lowered, and the host defaults to
    // "localhost". The start page "index.html" shortens to "/", and its query and fragment
    // survive: "index.html?mode=a#top" loads as "/?mode=a#top".
    const std::vector<Case> cases = {
        {"", std::nullopt, std::nullopt, ""},
        {preference("scheme", "file"), std::nullopt, std::nullopt, ""},
        {preference("scheme", "https"), "app://localhost", "app", "app://localhost/"},
        {preference("scheme", "HTTP"), "app://localhost", "app", "app://localhost/"},
        // Registered in lower case by the web view, so read in lower case too.
        {preference("scheme", "MyApp"), "myapp://localhost", "myapp", "myapp://localhost/"},
        {preference("scheme", "FILE"), std::nullopt, std::nullopt, ""},
        {preference("scheme", "myapp") + preference("hostname", "example.org"),
         "myapp://example.org", "myapp", "myapp://example.org/"},
        {preference("scheme", "app") + R"(<content src="index.html?mode=a#top"/>)",
         "app://localhost", "app", "app://localhost/?mode=a#top"},
        {preference("scheme", "app") + R"(<content src="/"/>)", "app://localhost", "app",
         "app://localhost/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        start(c.elements);
        EXPECT_EQ(engine->assetsURL(), c.assetsURL);
        EXPECT_EQ(engine->vlrIsFileScheme(), !c.assetsURL.has_value());
        EXPECT_EQ(controller->appScheme(), c.appScheme);
        ASSERT_FALSE(backend->loadedRequests().empty());
        const std::string expected = c.startURL.empty() ? wwwURL("index.html") : c.startURL;
        EXPECT_EQ(backend->loadedRequests().back().url.absoluteString(), expected);

        const auto scripts = test::applicationScripts(webView().configuration());
        // The page learns its assets address from exactly one script, injected at document start
        // and into the main frame alone. With file URLs there is no such address and no script.
        if (c.assetsURL) {
            ASSERT_EQ(scripts.size(), 1u);
            EXPECT_EQ(scripts[0].source, "window.VLR_ASSETS_URL = \"" + *c.assetsURL + "\";");
            EXPECT_EQ(scripts[0].injectionTime, platform::UserScriptInjectionTime::AtDocumentStart);
            EXPECT_TRUE(scripts[0].forMainFrameOnly);
        } else {
            EXPECT_TRUE(scripts.empty());
        }
        // The old controller and engine are released before the next start(), which does not do so
        // itself.
        controller.reset();
        engine.reset();
    }
}

TEST_F(VLRWebViewEngineTest, URLsOfTheAppSchemeNameTheFilesTheSchemeServes) {
    // Lays out one file for each side of the border: inside www, in the bundle but outside www,
    // beside the bundle, and in the documents folder. All of them exist, so a missing result comes
    // from the rules and not from an absent file.
    writeFile("www/guide.pdf", "%PDF");
    writeFile("www/sub/a b.pdf", "%PDF");
    writeFile("outside.pdf", "%PDF");
    const auto beside = bundle().parent_path() / "beside.pdf";
    std::ofstream(beside) << "%PDF";
    const auto note = platform::Sandbox::current().documents() / "note.pdf";
    std::filesystem::create_directories(note.parent_path());
    std::ofstream(note) << "%PDF";
    const auto www = bundle() / "www";
    // Paths are decoded and resolved before they are judged. "sub/../guide.pdf" stays inside www
    // and is found, while "%2E%2E/outside.pdf" decodes to a step out of www and gives nothing. An
    // absolute path after "_app_file_" works for the documents folder but not for the file beside
    // the bundle. Another scheme, including file and https, is not resolved at all.
    const struct {
        std::string url;
        std::optional<std::filesystem::path> file;
    } cases[] = {
        {"app://localhost/guide.pdf", www / "guide.pdf"},
        {"APP://localhost/guide.pdf?x#y", www / "guide.pdf"},
        {"app://localhost/sub/a%20b.pdf", www / "sub/a b.pdf"},
        {"app://localhost/sub/../guide.pdf", www / "guide.pdf"},
        {"app://localhost/%2E%2E/outside.pdf", std::nullopt},
        {"app://localhost/_app_file_" + note.string(), note},
        {"app://localhost/_app_file_" + beside.string(), std::nullopt},
        {"other://localhost/guide.pdf", std::nullopt},
        {URL::fileURLWithPath(www / "guide.pdf").absoluteString(), std::nullopt},
        {"https://localhost/guide.pdf", std::nullopt},
    };
    start(preference("scheme", "app"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto file = engine->fileForURL(url(c.url));
        // This assertion also guards the dereference of c.file below: once both sides agree, a
        // found file implies an expected one.
        ASSERT_EQ(file.has_value(), c.file.has_value());
        if (file) {
            // Compares the files themselves and not the path texts, so a path that reaches the
            // same file through a link or in another spelling still matches.
            EXPECT_TRUE(std::filesystem::equivalent(*file, *c.file));
        }
    }
    controller.reset();
    engine.reset();
    // The same URL that was resolved a moment ago gives nothing now, because this launch has no
    // scheme of its own to compare with.
    start();
    EXPECT_EQ(engine->fileForURL(url("app://localhost/guide.pdf")), std::nullopt)
        << "without an application scheme";
}

// Every file URL was appended whole to the app's address ("www/<absolute path>"),
// which the scheme handler answers with 404: the error page showed blank.
TEST_F(VLRWebViewEngineTest, FileURLsAreTranslatedToTheAppSchemeKeepingQueryAndFragment) {
    start(preference("scheme", "app"));
    const auto documents = platform::Sandbox::current().documents() / "note.html";
    const std::string documentsURL = URL::fileURLWithPath(documents).absoluteString();
    // Files under www become paths of the app address, with ".." resolved and index.html shortened
    // to "/". Files elsewhere, such as the note or the bundle's config.xml, keep their absolute
    // path behind "_app_file_". A web address passes unchanged.
    const struct {
        std::string request;
        std::string loaded;
    } cases[] = {
        {wwwURL("sub/page.html"), "app://localhost/sub/page.html"},
        {wwwURL("sub/page.html") + "?a=1&b=2#part", "app://localhost/sub/page.html?a=1&b=2#part"},
        {wwwURL("sub/../error.html"), "app://localhost/error.html"},
        {wwwURL("index.html") + "#top", "app://localhost/#top"},
        {documentsURL + "?x", "app://localhost/_app_file_" + documents.string() + "?x"},
        {URL::fileURLWithPath(bundle() / "config.xml").absoluteString(),
         "app://localhost/_app_file_" + (bundle() / "config.xml").string()},
        {"https://example.org/x?y#z", "https://example.org/x?y#z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // The request goes through the engine and the check reads what reached the backend, so it
        // is the translated address that is compared.
        ASSERT_TRUE(engine->loadRequest(URLRequest(url(c.request))).has_value());
        EXPECT_EQ(backend->loadedRequests().back().url.absoluteString(), c.loaded);
    }
}

// The host name was pasted between single quotes into the page's first script.
TEST_F(VLRWebViewEngineTest, TheAssetsURLReachesThePageAsAStringLiteral) {
    // The host carries characters that would end or alter a script string: a single quote, a
    // double quote (written as an XML entity in the configuration) and a backslash.
    start(preference("scheme", "app") + preference("hostname", "x';alert(1);//&quot;\\"));
    ASSERT_EQ(engine->assetsURL(), "app://x';alert(1);//\"\\");
    EXPECT_TRUE(test::forwardsConsole(webView().configuration()));
    const auto scripts = test::applicationScripts(webView().configuration());
    ASSERT_EQ(scripts.size(), 1u);
    // In the literal the double quote becomes \" and the backslash becomes \\, while the single
    // quote needs no escape inside double quotes. The whole host therefore remains text and
    // nothing in it runs.
    EXPECT_EQ(scripts[0].source, R"(window.VLR_ASSETS_URL = "app://x';alert(1);//\"\\";)");
}

TEST_F(VLRWebViewEngineTest, WithoutABuiltSchemeHandlerTheSchemeIsNotServedAndSaysSo) {
    // The capture has to exist before start(), because the line about a missing handler is written
    // while the engine sets itself up.
    test::LogCapture log;
    start(preference("scheme", "app"));
    // Both outcomes are accepted, depending on whether the build contains a scheme handler. If
    // there is one, it must be the one registered for "app". If not, nothing may be registered and
    // the log must say so.
    if (engine->schemeHandler()) {
        EXPECT_EQ(webView().configuration().urlSchemeHandlers.at("app"), engine->schemeHandler());
    } else {
        EXPECT_TRUE(webView().configuration().urlSchemeHandlers.empty());
        EXPECT_TRUE(log.containsPrefix("VLRWebViewEngine: no handler serves the scheme \"app\""));
    }
}

// ------------------------------------------------------------------ settings

TEST_F(VLRWebViewEngineTest, MediaTypesRequiringUserActionFollowThePreference) {
    // The logged flag tells whether the fallback line is expected at the threshold in force when
    // the case begins. An absent value is a nullopt, which is different from a text that names no
    // type.
    struct Case {
        std::optional<std::string> value;
        unsigned types;
        bool logged;
    };
    // The four names are matched exactly as written: "Video" is not "video" and falls back to all
    // types, as do an unknown word and an absent preference.
    const std::vector<Case> cases = {
        {"none", platform::MediaTypes::None, false},
        {"audio", platform::MediaTypes::Audio, false},
        {"video", platform::MediaTypes::Video, false},
        {"all", platform::MediaTypes::All, false},
        {"Video", platform::MediaTypes::All, true},
        {"sometimes", platform::MediaTypes::All, true},
        {std::nullopt, platform::MediaTypes::All, true},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)"));
        Json settings = Json::object();
        if (c.value) {
            setVelloraSettingForKey(settings, *c.value, "MediaTypesRequiringUserActionForPlayback");
        }
        test::LogCapture log;
        // The configuration is built directly from a settings object, so one start() serves all
        // the cases.
        const auto configuration = engine->createConfigurationFromSettings(settings);
        EXPECT_EQ(configuration.mediaTypesRequiringUserActionForPlayback, c.types);
        EXPECT_EQ(log.contains("Invalid \"MediaTypesRequiringUserActionForPlayback\" was "
                               "detected. Fallback to default value of \"all\" types."),
                  c.logged);

        // At the default level only a value that names no media type is told; the absent
        // preference is a start-up detail.
        platform::Log::setThreshold(platform::LogLevel::Console);
        // Drops the lines of the first call. Otherwise the second check would find the fallback
        // line logged at the lower threshold.
        log.clear();
        engine->createConfigurationFromSettings(settings);
        // The threshold is shared by the whole process, so it is put back before the next case
        // runs.
        platform::Log::setThreshold(platform::LogLevel::Info);
        EXPECT_EQ(log.mentions("Fallback to default value"), c.logged && c.value.has_value());
    }
}

TEST_F(VLRWebViewEngineTest, PreferencesShapeTheWebView) {
    // Sets each preference away from its default, so a setting that is not passed on shows up as a
    // failure. The two AirPlay preferences contradict each other, and the result is false:
    // AllowsAirPlayForMediaPlayback has the last word over MediaPlaybackAllowsAirPlay.
    start(preference("AllowInlineMediaPlayback", "true") +
          preference("SuppressesIncrementalRendering", "true") +
          preference("MediaPlaybackAllowsAirPlay", "true") +
          preference("AllowsAirPlayForMediaPlayback", "false") +
          preference("AppendUserAgent", "Vellora/1") + preference("MinimumFontSize", "12") +
          preference("InspectableWebview", "true") +
          preference("AllowBackForwardNavigationGestures", "true") +
          preference("Allow3DTouchLinkPreview", "false"));
    const auto& configuration = webView().configuration();
    EXPECT_TRUE(configuration.allowsInlineMediaPlayback);
    EXPECT_TRUE(configuration.suppressesIncrementalRendering);
    EXPECT_FALSE(configuration.allowsAirPlayForMediaPlayback);
    // The appended text follows the default user agent after one space.
    EXPECT_EQ(backend->userAgent(),
              std::string(ScriptedWebViewBackend::kDefaultUserAgent) + " Vellora/1");
    EXPECT_EQ(webView().minimumFontSize(), 12);
    EXPECT_TRUE(webView().isInspectable());
    EXPECT_TRUE(backend->allowsBackForwardNavigationGestures());
    EXPECT_FALSE(webView().allowsLinkPreview());
}

TEST_F(VLRWebViewEngineTest, OverrideUserAgentReplacesTheWholeTextAndDefaultsHold) {
    // With both preferences present the override is used alone and the text to append is ignored.
    // The checks after it cover the defaults of settings this configuration leaves out.
    start(preference("OverrideUserAgent", "Custom/2") + preference("AppendUserAgent", "Ignored"));
    EXPECT_EQ(backend->userAgent(), "Custom/2");
    const auto& configuration = webView().configuration();
    EXPECT_FALSE(configuration.allowsInlineMediaPlayback);
    EXPECT_TRUE(configuration.allowsAirPlayForMediaPlayback);
    EXPECT_FALSE(webView().isInspectable());
    EXPECT_TRUE(webView().allowsLinkPreview());
    EXPECT_FALSE(backend->allowsBackForwardNavigationGestures());
}

// ------------------------------------------------------------------ page side

TEST_F(VLRWebViewEngineTest, ScriptMessagesNamedVelloraRunTheirCommandAtOnce) {
    start();
    // The command arrives as a JSON array value here, and the recorder must have run by the time
    // postMessage returns, since no run loop turns in between.
    ASSERT_TRUE(backend->postMessage("vellora", Json::array({"cb1", "Rec", "record", {"hi"}})));
    auto recorder =
        std::dynamic_pointer_cast<test::RecorderPlugin>(controller->getCommandInstance("Rec"));
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"hi\""});

    // The same entry as its JSON text, as the script library posts it.
    EXPECT_TRUE(backend->postMessage("vellora", Json(R"(["cb2", "Rec", "record", ["text"]])")));
    EXPECT_EQ(recorder->recorded, (std::vector<std::string>{"\"hi\"", "\"text\""}));

    // Malformed entries, as values or as text, are refused by the command parser.
    test::LogCapture log;
    // A plain text, a JSON text with too few parts and a number. For each of them postMessage
    // still reports true, because a handler took the message; the refusal shows as one log line
    // per entry and an unchanged recorder.
    for (const Json& body : {Json("not a command"), Json(R"(["cb3", "Rec"])"), Json(42)}) {
        EXPECT_TRUE(backend->postMessage("vellora", body));
    }
    EXPECT_EQ(recorder->recorded.size(), 2u);
    EXPECT_EQ(log.lines().size(), 3u) << log.text();
    // The page has no other handler.
    EXPECT_FALSE(backend->postMessage("other", Json::array({"cb2", "Rec", "record", {"x"}})));

    // The handler replies: a command's first result answers the message that carried it.
    auto reply = std::make_shared<ScriptedWebViewBackend::RecordedReply>();
    EXPECT_TRUE(backend->postMessage("vellora", Json(R"(["cb4", "Missing", "act", []])"), reply));
    // The posted command names a plug-in that does not exist, so the failure itself is the first
    // result and becomes the reply to the very message that carried the command.
    EXPECT_EQ(reply->text(), R"([2,"Plugin 'Missing' not found",0])");
}

TEST_F(VLRWebViewEngineTest, TextFromTheRelayGetsItsIdBackOnEveryReply) {
    start();
    using Reply = ScriptedWebViewBackend::RecordedReply;
    // A message may begin with an id and a space. The id is cut off before the text is parsed and
    // put back in front of the reply: "17 [...]" is answered with "17 [...]". If the command
    // yields no result, or the text does not parse, the id and its space alone go back, so the
    // sender is not left waiting. Text that starts with "[" or a space has no id and gets a bare
    // reply.
    const struct {
        const char* posted;
        std::optional<std::string> answered;
    } cases[] = {
        // The id goes back in front of the command's first result.
        {R"(17 ["cb1", "Missing", "act", []])", R"(17 [2,"Plugin 'Missing' not found",0])"},
        // No result comes to the message (no callback): the relay still hears, once.
        {R"(x9 [null, "Rec", "record", ["quiet"]])", "x9 "},
        {"5 not json", "5 "},
        // Posted straight to the handler, without the relay: no id to give back.
        {R"(["cb2", "Missing", "act", []])", R"([2,"Plugin 'Missing' not found",0])"},
        {R"( ["cb3", "Missing", "act", []])", R"([2,"Plugin 'Missing' not found",0])"},
    };
    for (const auto& c : cases) {
        test::LogCapture quiet;
        auto reply = std::make_shared<Reply>();
        ASSERT_TRUE(backend->postMessage("vellora", Json(c.posted), reply));
        EXPECT_EQ(reply->text(), c.answered) << c.posted;
        // Counts the answers as well as comparing the text, because a reply that was given twice
        // could still carry the right words.
        EXPECT_EQ(reply->answers, c.answered ? 1 : 0) << c.posted;
    }
    auto recorder =
        std::dynamic_pointer_cast<test::RecorderPlugin>(controller->getCommandInstance("Rec"));
    ASSERT_NE(recorder, nullptr);
    // A null callback suppresses the result but not the command: the recorder ran once, for the
    // one entry addressed to it.
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"quiet\""});
}

TEST(VLRWebViewWeakScriptMessageHandlerTest, ForwardsOnlyWhileTheTargetLives) {
    // A message handler that merely notes names, so that a forwarded message can be told from a
    // dropped one.
    struct Target : platform::ScriptMessageHandler {
        void didReceiveScriptMessage(WebView&, const platform::ScriptMessage& message) override {
            names.push_back(message.name);
        }
        std::vector<std::string> names;
    };
    // This test does not use the fixture, so it installs the scripted factory itself and removes
    // it again at the end.
    WebView::setBackendFactory(WebView::scriptedBackendFactory());
    auto target = std::make_shared<Target>();
    auto weak = std::make_shared<VLRWebViewWeakScriptMessageHandler>(target);
    platform::WebViewConfiguration configuration;
    // The configuration owns the forwarder, and the forwarder refers to the target weakly. This
    // breaks the cycle that would arise if a web view's owner were also registered as its handler.
    configuration.scriptMessageHandlers["vellora"] = weak;
    auto webView = WebView::create({0, 0, 10, 10}, configuration);
    ASSERT_NE(webView, nullptr);
    auto* scripted = ScriptedWebViewBackend::of(*webView);
    ASSERT_TRUE(scripted->postMessage("vellora", Json::object()));
    EXPECT_EQ(target->names, std::vector<std::string>{"vellora"});

    const std::weak_ptr<Target> watch = target;
    // Gives up the test's own reference, the last strong one. If the forwarder or the web view
    // held another, the weak pointer would not expire.
    target.reset();
    EXPECT_TRUE(watch.expired()) << "the registration must not keep the target alive";
    EXPECT_TRUE(scripted->postMessage("vellora", Json::object()));  // dropped quietly
    EXPECT_EQ(weak->scriptMessageHandler(), nullptr);
    WebView::setBackendFactory({});
}

TEST_F(VLRWebViewEngineTest, NavigationPolicyAsksEveryVetoPlugin) {
    // An empty list of answers means that no veto plug-in is registered. openURLPosted tells
    // whether the refused address must be offered to the open-URL observers.
    struct Case {
        std::string name;
        std::vector<bool> answers;
        std::string target;
        bool allowed;
        bool openURLPosted;
    };
    // With plug-ins present, the load goes ahead only if all of them agree, and a single refusal
    // stops even a file URL. Without them the engine decides alone: the file URL loads, while the
    // web address is refused and offered to the observers. A plug-in's refusal does not lead to
    // that offer.
    const std::vector<Case> cases = {
        {"no veto, file URL", {}, "file:///tmp/page.html", true, false},
        {"no veto, web URL", {}, "https://example.org/", false, true},
        {"one allows", {true}, "https://example.org/", true, false},
        {"all allow", {true, true}, "https://example.org/", true, false},
        {"one of two refuses", {true, false}, "file:///tmp/page.html", false, false},
        {"only one refuses", {false}, "file:///tmp/page.html", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        std::vector<std::shared_ptr<VetoPlugin>> vetoes;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            vetoes.push_back(std::make_shared<VetoPlugin>(c.answers[i]));
            // Each plug-in gets its own name, Veto0, Veto1 and so on, so the second one does not
            // take the first one's place.
            controller->registerPluginWithClassName(vetoes.back(), "Veto" + std::to_string(i));
        }
        std::vector<std::string> opened;
        // The integer merely identifies the observer to the notification centre; its value is
        // never read.
        auto owner = std::make_shared<int>(0);
        platform::NotificationCenter::defaultCenter().addObserver(
            owner, VLRPluginHandleOpenURLNotification, nullptr,
            [&](const platform::Notification& notification) {
                opened.push_back(std::any_cast<URL>(notification.payload).absoluteString());
            });

        NavigationAction action{URLRequest(url(c.target))};
        // A type is set so that the test can follow it to the plug-ins, which receive it as the
        // plain integer 1.
        action.navigationType = NavigationType::FormSubmitted;
        const auto request = backend->requestNavigation(action);
        ASSERT_TRUE(request->decision.has_value());
        EXPECT_EQ(*request->decision, c.allowed);
        EXPECT_EQ(opened, c.openURLPosted ? std::vector<std::string>{c.target}
                                          : std::vector<std::string>{});
        // Asking every plug-in exactly once is required for an allowed load only. After a refusal
        // the test leaves open how many of them were asked.
        if (c.allowed) {
            for (const auto& veto : vetoes) {
                EXPECT_EQ(veto->types, std::vector<int>{1});
            }
        }
        // Releases the controller with its veto plug-ins, so that the next case starts without
        // them.
        controller.reset();
        engine.reset();
    }
}

// Without a filter plug-in the application's own start page over its scheme was
// handed to the system and cancelled: a blank window and no log line.
TEST_F(VLRWebViewEngineTest, WithoutAFilterTheAppSchemeLoadsAndRefusalsAreLogged) {
    start(preference("scheme", "app"));
    std::vector<std::string> opened;
    auto owner = std::make_shared<int>(0);
    platform::NotificationCenter::defaultCenter().addObserver(
        owner, VLRPluginHandleOpenURLNotification, nullptr,
        [&](const platform::Notification& notification) {
            opened.push_back(std::any_cast<URL>(notification.payload).absoluteString());
        });
    // The application's own scheme loads in any letter case and in frames too, and so do file
    // URLs. Other addresses are refused and offered to the observers, but a log line is expected
    // just for the main frame: the refused frame at example.org stays silent.
    const struct {
        std::string url;
        bool mainFrame;
        bool allowed;
        bool logged;
    } cases[] = {
        {"app://localhost/index.html", true, true, false},
        {"APP://localhost/route?q=1", true, true, false},
        {"app://localhost/frame.html", false, true, false},
        {"file:///tmp/page.html", true, true, false},
        {"https://example.org/", true, false, true},
        {"https://example.org/frame", false, false, false},
        {"other://localhost/", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The observer lives across all cases and appends to one list, so that list is emptied
        // before each navigation.
        opened.clear();
        test::LogCapture log;
        NavigationAction action{URLRequest(url(c.url))};
        action.targetIsMainFrame = c.mainFrame;
        EXPECT_EQ(backend->requestNavigation(action)->decision, c.allowed);
        EXPECT_EQ(opened, c.allowed ? std::vector<std::string>{} : std::vector<std::string>{c.url});
        // Compares the complete log, so an unexpected extra line fails the case as much as a
        // missing one.
        EXPECT_EQ(log.lines(),
                  c.logged ? std::vector<std::string>{"VLRWebViewEngine: no plug-in decides on "
                                                      "the navigation to '" +
                                                      c.url +
                                                      "'; it is refused and offered to the "
                                                      "open-URL handlers."}
                           : std::vector<std::string>{});
    }
}

// Script-started intents (location.href = 'tel:...' in a button handler) were never
// opened: the request carried no main-document URL, so nothing counted as main frame.
TEST_F(VLRWebViewEngineTest, IntentsStartedByScriptInTheMainFrameOpen) {
    // The filter plug-in is loaded at start-up and accepts tel and mailto as intents, so a refusal
    // in the table below is due to the frame or the navigation type and not to an unlisted
    // address.
    start(R"(<feature name="IntentAndNavigationFilter">)"
          R"(<param name="ios-package" value="VLRIntentAndNavigationFilter" onload="true"/>)"
          R"(</feature><allow-intent href="tel:*"/><allow-intent href="mailto:*"/>)");
    // A reference to the application's live list. It grows across the cases, which is why each
    // case compares the size before and after.
    const auto& opened = platform::Application::shared().openURLRequests();
    // A listed link opens if it was tapped or started by script, and if it concerns the main
    // frame. The script-started link in a sub-frame and the form submission do not open anything.
    const struct {
        std::string url;
        NavigationType type;
        bool mainFrame;
        bool opens;
    } cases[] = {
        {"tel:+15550100", NavigationType::Other, true, true},
        {"mailto:a@example.org?subject=Hi", NavigationType::Other, true, true},
        {"tel:+15550101", NavigationType::Other, false, false},
        {"tel:+15550102", NavigationType::LinkActivated, true, true},
        {"tel:+15550103", NavigationType::FormSubmitted, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto before = opened.size();
        NavigationAction action{URLRequest(url(c.url))};
        action.navigationType = c.type;
        action.targetIsMainFrame = c.mainFrame;
        // A navigation of the main frame carries its own address as the main document; one in a
        // sub-frame carries the page around it. The filter can tell the two apart this way.
        action.mainDocumentURL = c.mainFrame ? url(c.url) : url(wwwURL("index.html"));
        // The web view never loads these links itself. The decision is false even when the link is
        // opened outside.
        EXPECT_EQ(backend->requestNavigation(action)->decision, false);
        EXPECT_EQ(opened.size() - before, c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(opened.back(), c.url);
        }
    }
}

// The shell's own message for a missing start page loads as a text at about:blank, which
// no filter lists: it was refused and the launch screen stayed up for good.
TEST_F(VLRWebViewEngineTest, TheShellsOwnHtmlPassesWithAndWithoutTheFilter) {
    const std::string filter =
        R"(<feature name="IntentAndNavigationFilter">)"
        R"(<param name="ios-package" value="VLRIntentAndNavigationFilter" onload="true"/>)"
        R"(</feature>)";
    // Runs the same steps with and without the filter, because the engine decides by itself in one
    // case and a plug-in takes part in the other.
    for (const std::string& elements : {std::string(), filter}) {
        SCOPED_TRACE(elements.empty() ? "without the filter" : "with the filter");
        start(elements);
        NavigationAction blank{URLRequest(url("about:blank"))};
        EXPECT_EQ(backend->requestNavigation(blank)->decision, false) << "not asked for";
        // Loading the shell's own text grants one pass for about:blank. The first navigation after
        // it uses the pass up, so a page that goes to about:blank later is refused again.
        engine->loadHTMLString("<html><body> shown </body></html>", std::nullopt);
        EXPECT_EQ(backend->requestNavigation(blank)->decision, true);
        EXPECT_EQ(backend->requestNavigation(blank)->decision, false) << "only that load";
        controller.reset();
        engine.reset();
    }
}

TEST_F(VLRWebViewEngineTest, NavigationFilterRefusesUnlistedLinksWithItsLogLines) {
    // The filter lists one site for navigation and nothing as an intent, so a link to any other
    // site fails both tests and leaves one log line for each.
    start(R"(<feature name="IntentAndNavigationFilter">)"
          R"(<param name="ios-package" value="VLRIntentAndNavigationFilter" onload="true"/>)"
          R"(</feature><allow-navigation href="https://allowed.example/*"/>)");
    test::LogCapture log;
    NavigationAction refused{URLRequest(url("https://other.example/"))};
    refused.navigationType = NavigationType::LinkActivated;
    EXPECT_EQ(backend->requestNavigation(refused)->decision, false);
    EXPECT_TRUE(
        log.contains("ERROR Internal navigation rejected - <allow-navigation> not set "
                     "for url='https://other.example/'"));
    EXPECT_TRUE(
        log.contains("ERROR External navigation rejected - <allow-intent> not set for "
                     "url='https://other.example/'"));

    NavigationAction allowed{URLRequest(url("https://allowed.example/page"))};
    EXPECT_EQ(backend->requestNavigation(allowed)->decision, true);
}

TEST_F(VLRWebViewEngineTest, PageEventsArePostedWithTheWebViewAsObject) {
    start();
    std::vector<std::string> heard;
    auto owner = std::make_shared<int>(0);
    // Observers are matched by the object's address. The pointer is cast to View first, since a
    // conversion to void* keeps the address of whatever type it starts from and that may differ
    // between a class and its base.
    const void* object = static_cast<const platform::View*>(engine->webKitView().get());
    for (const char* name : {VLRPluginResetNotification, VLRPageDidLoadNotification}) {
        platform::NotificationCenter::defaultCenter().addObserver(
            owner, name, object, [&](const platform::Notification& notification) {
                heard.push_back(notification.name);
            });
    }
    // Starting a navigation must post the reset and finishing it the page-loaded event. The order
    // is checked too, because plug-ins drop the old page's state on the first and may talk to the
    // new page after the second.
    backend->startProvisionalNavigation(url("file:///tmp/next.html"));
    backend->finishNavigation();
    EXPECT_EQ(heard,
              (std::vector<std::string>{VLRPluginResetNotification, VLRPageDidLoadNotification}));
}

TEST_F(VLRWebViewEngineTest, FailedLoadLogsAndShowsTheErrorPage) {
    // The error page is written before start(), along with the preference that names it.
    writeFile("www/error.html", "<html></html>");
    start(preference("ErrorUrl", "error.html"));
    const auto loadsBefore = backend->loadedRequests().size();
    test::LogCapture log;
    backend->failNavigation({"WebKitNetworkError", 1, "Could not connect: #1", std::nullopt});
    EXPECT_TRUE(log.contains("Failed to load webpage with error: Could not connect: #1"));
    // The message travels in the query, so it is percent-encoded: spaces become %20 and "#"
    // becomes %23. An unencoded "#" would end the query and turn the rest into a fragment. The
    // colon may stay as it is.
    const std::string expected =
        wwwURL("error.html") +
        "?error=Failed%20to%20load%20webpage%20with%20error:%20Could%20not%20connect:%20%231";
    EXPECT_TRUE(log.contains(expected));
    ASSERT_EQ(backend->loadedRequests().size(), loadsBefore + 1);
    EXPECT_EQ(backend->loadedRequests().back().url.absoluteString(), expected);

    // Provisional failures do the same; a cancelled load is no failure.
    backend->failProvisionalNavigation({"WebKitNetworkError", 2, "Refused", std::nullopt});
    EXPECT_EQ(backend->loadedRequests().size(), loadsBefore + 2);
    // The last value marks the error as a cancelled load. The number of loads stays at two more
    // than before, so no error page is shown for it.
    backend->failNavigation({"WebKitNetworkError", 3, "Cancelled", std::nullopt, true});
    EXPECT_EQ(backend->loadedRequests().size(), loadsBefore + 2);
}

// An error page that fails to load itself was loaded again for ever.
TEST_F(VLRWebViewEngineTest, AnErrorPageThatFailsIsLoadedOnlyAFewTimes) {
    writeFile("www/error.html", "<html></html>");
    start(preference("ErrorUrl", "error.html"));
    const auto loadsBefore = backend->loadedRequests().size();
    test::LogCapture log;
    // Six failures in a row without a page that loads in between. The first three each load the
    // error page and the others do not.
    for (int i = 0; i < 6; ++i) {
        backend->failNavigation({"WebKitNetworkError", 1, "Gone", std::nullopt});
    }
    EXPECT_EQ(backend->loadedRequests().size(), loadsBefore + 3);
    const std::string giveUp =
        "VLRWebViewEngine: the error page did not load after 3 tries; it is not loaded again "
        "until a page loads.";
    const auto lines = log.lines();
    // The notice must appear once and not again for each later failure.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), giveUp), 1);

    // A page that loads starts the count afresh.
    backend->finishNavigation();
    // finishNavigation() ended the series, so this failure counts as a first one and loads the
    // error page a fourth time in total.
    backend->failNavigation({"WebKitNetworkError", 1, "Gone", std::nullopt});
    EXPECT_EQ(backend->loadedRequests().size(), loadsBefore + 4);
}

TEST_F(VLRWebViewEngineTest, TheErrorPageOverTheAppSchemeIsTranslated) {
    writeFile("www/error.html", "<html></html>");
    start(preference("scheme", "app") + preference("ErrorUrl", "error.html"));
    backend->failNavigation({"WebKitNetworkError", 1, "Gone", std::nullopt});
    // The address of the error page goes through the same translation as other file URLs, and the
    // encoded message stays in its query. Without that the page could not be fetched over the
    // application's scheme.
    EXPECT_EQ(
        backend->loadedRequests().back().url.absoluteString(),
        "app://localhost/error.html?error=Failed%20to%20load%20webpage%20with%20error:%20Gone");
}

// No ErrorUrl is configured, so the failure is written to the log and the current page is left in
// place.
TEST_F(VLRWebViewEngineTest, FailedLoadWithoutErrorPageOnlyLogs) {
    start();
    const auto loadsBefore = backend->loadedRequests().size();
    test::LogCapture log;
    backend->failProvisionalNavigation({"WebKitNetworkError", 1, "Gone", std::nullopt});
    EXPECT_TRUE(log.contains("Failed to load webpage with error: Gone"));
    EXPECT_EQ(backend->loadedRequests().size(), loadsBefore);
}

// A page without a <title> was taken for lost content and reloaded on every return
// to the foreground, wiping its state; only content really gone is reloaded.
TEST_F(VLRWebViewEngineTest, ReloadsWhenTheWebContentIsLost) {
    start();
    // Losing the web process reloads at once, without waiting for a return to the foreground. The
    // finished navigation after it tells the engine that the content is back.
    backend->terminateWebContentProcess();
    EXPECT_EQ(backend->reloadCount(), 1);
    backend->finishNavigation();

    // The rule looks at two things: whether the process ended and whether the page has a URL. A
    // missing or empty URL counts as lost content, while about:blank is a page like any other and
    // is kept.
    const struct {
        std::optional<std::string> url;
        bool terminated;
        bool reloads;
    } rules[] = {
        {"file:///tmp/index.html", false, false},
        {"about:blank", false, false},
        {"file:///tmp/index.html", true, true},
        {std::nullopt, false, true},
        {"", false, true},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.url.value_or("(no URL)") + (rule.terminated ? " ended" : ""));
        const auto pageURL = rule.url ? std::optional(url(*rule.url)) : std::nullopt;
        EXPECT_EQ(VLRWebViewEngine::shouldReloadWebView(pageURL, rule.terminated), rule.reloads);
    }

    // Coming back to the foreground: a page without title keeps its state; a page whose
    // web process ended is reloaded (one without URL the view controller loads afresh).
    auto& application = platform::Application::shared();
    // Each step sets up a page state, sends the application to the background and back, and says
    // whether that return must reload. The untitled page must not, because a title says nothing
    // about lost content.
    const struct {
        std::string name;
        std::optional<std::string> title;
        std::optional<std::string> url;
        bool ended;
        bool reloads;
    } steps[] = {
        {"titled", "App", "file:///tmp/index.html", false, false},
        {"no title", std::nullopt, "file:///tmp/index.html", false, false},
        {"process ended", std::nullopt, "file:///tmp/index.html", true, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        backend->setTitle(step.title);
        backend->setURL(step.url ? std::optional(url(*step.url)) : std::nullopt);
        if (step.ended) {
            backend->terminateWebContentProcess();
        }
        // Read after the process may have ended, so a reload made at that moment is not counted
        // and the difference belongs to the return to the foreground alone.
        const int before = backend->reloadCount();
        test::LogCapture log;
        application.simulateEnterBackground();
        application.simulateEnterForeground();
        EXPECT_EQ(backend->reloadCount() - before, step.reloads ? 1 : 0);
        EXPECT_EQ(log.contains("VLRWebViewEngine reloading!"), step.reloads);
        application.simulateBecomeActive();
        // Reports the page as loaded, so an ended process is not carried over into a later step.
        backend->finishNavigation();
    }
}

// A web process that ends on every load was reloaded for ever.
TEST_F(VLRWebViewEngineTest, AWebProcessThatKeepsEndingIsReloadedOnlyAFewTimes) {
    start();
    backend->setURL(url("file:///tmp/index.html"));
    test::LogCapture log;
    // The page loads successfully after each end, so a finished load must not clear the count. The
    // first three ends reload, the fourth logs that it gives up, and the last two do nothing.
    for (int i = 0; i < 6; ++i) {
        backend->terminateWebContentProcess();
        backend->finishNavigation();  // loads, then ends again
    }
    EXPECT_EQ(backend->reloadCount(), 3);
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "VLRWebViewEngine: the web content process ended 4 times within a "
                         "minute; the page is not reloaded again until the application returns "
                         "to the foreground."),
              1);

    // The person coming back starts it afresh.
    backend->terminateWebContentProcess();
    auto& application = platform::Application::shared();
    application.simulateEnterBackground();
    application.simulateEnterForeground();
    application.simulateBecomeActive();
    // The end just before the background is still under the limit and does not reload. Coming back
    // reloads once, which makes four, and clears the count.
    EXPECT_EQ(backend->reloadCount(), 4);
    backend->terminateWebContentProcess();
    // With the count cleared, the next end is treated as a first one and reloads at once, the
    // fifth in total.
    EXPECT_EQ(backend->reloadCount(), 5);
}

// ------------------------------------------------------------------ dialogs and windows

TEST_F(VLRWebViewEngineTest, DialogsAreAnsweredByTheirButtons) {
    // The dialog's title comes from the application's display name, so the name has to be in the
    // information file before the controller loads.
    writeInfo("<key>CFBundleDisplayName</key><string>Demo App</string>");
    start();
    showInWindow();

    // The backend returns a record that the engine's answer fills in later. It stays unanswered
    // until a button is chosen.
    const auto alert = backend->runAlert("Hello");
    auto dialog = presentedDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Demo App");
    EXPECT_EQ(dialog->message(), "Hello");
    ASSERT_EQ(dialog->buttons().size(), 1u);
    EXPECT_EQ(dialog->buttons()[0].title, "OK");
    EXPECT_FALSE(alert->answered);
    EXPECT_TRUE(dialog->chooseButton("OK"));
    EXPECT_TRUE(alert->answered);
    EXPECT_FALSE(dialog->chooseButton("OK")) << "a dialog is answered once";
    // The next dialog can be presented once the last one is gone and the animation is over, so the
    // run loop turns until both hold.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return !controller->presentedViewController() && !controller->isTransitioning(); }));

    struct Case {
        std::string kind;
        std::string button;
        bool confirmed;
        std::optional<std::string> text;
    };
    // A confirm answers through the flag and a prompt through the text. That is why the prompt's
    // OK leaves confirmed false, and why its Cancel gives no text at all although something was
    // typed.
    const std::vector<Case> cases = {
        {"confirm", "OK", true, std::nullopt},
        {"confirm", "Cancel", false, std::nullopt},
        {"prompt", "OK", false, "typed"},
        {"prompt", "Cancel", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.button);
        const auto result = c.kind == "confirm" ? backend->runConfirm("Sure?")
                                                : backend->runPrompt("Name?", "default");
        dialog = presentedDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->buttons().size(), 2u);
        EXPECT_EQ(dialog->buttons()[0].title, "OK");
        EXPECT_EQ(dialog->buttons()[1].title, "Cancel");
        if (c.kind == "prompt") {
            // The field must start with the page's default. It is then changed, so that the result
            // "typed" cannot be mistaken for that default.
            EXPECT_EQ(dialog->textField(), "default");
            dialog->setTextField("typed");
        }
        EXPECT_TRUE(dialog->chooseButton(c.button));
        EXPECT_TRUE(result->answered);
        EXPECT_EQ(result->confirmed, c.confirmed);
        EXPECT_EQ(result->text, c.text);
        ASSERT_TRUE(platform::RunLoop::runUntil([&] {
            return !controller->presentedViewController() && !controller->isTransitioning();
        }));
    }
}

// While the application presented something (a viewer), the root controller refused
// to present: alerts were skipped, confirm answered false and prompt null, silently.
TEST_F(VLRWebViewEngineTest, DialogsShowOverWhatTheApplicationPresents) {
    start();
    showInWindow();
    auto viewer = std::make_shared<platform::ViewController>();
    controller->presentViewController(viewer, true);
    const auto confirm = backend->runConfirm("Sure?");  // while the viewer slides in
    std::shared_ptr<VLRWebViewUIDelegate::Dialog> dialog;
    // The confirm was asked for during the viewer's animation, when nothing can be presented yet.
    // The engine has to wait and then present over the viewer, so the test turns the run loop
    // until the dialog appears there and has come to rest.
    ASSERT_TRUE(platform::RunLoop::runUntil([&] {
        dialog = std::dynamic_pointer_cast<VLRWebViewUIDelegate::Dialog>(
            viewer->presentedViewController());
        return dialog && !viewer->isTransitioning();
    }));
    // The controller still presents the viewer, and the dialog hangs on the viewer. The confirm
    // must not be answered merely because presenting was delayed.
    EXPECT_EQ(controller->presentedViewController(), viewer);
    EXPECT_FALSE(confirm->answered);
    EXPECT_TRUE(dialog->chooseButton("OK"));
    EXPECT_TRUE(confirm->answered);
    EXPECT_TRUE(confirm->confirmed);
    // Waits for the first dialog to leave, so that the second one is asked for while the viewer is
    // at rest.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return !viewer->presentedViewController() && !viewer->isTransitioning(); }));
    EXPECT_EQ(controller->presentedViewController(), viewer) << "the viewer stays";

    // The next dialog comes over the viewer again, once the last one went.
    const auto prompt = backend->runPrompt("Name?", "x");
    ASSERT_TRUE(platform::RunLoop::runUntil([&] {
        dialog = std::dynamic_pointer_cast<VLRWebViewUIDelegate::Dialog>(
            viewer->presentedViewController());
        return dialog && !viewer->isTransitioning();
    }));
    EXPECT_EQ(dialog->message(), "Name?");
    EXPECT_TRUE(dialog->chooseButton("OK"));
    // The field was not touched, so OK returns the default text.
    EXPECT_EQ(prompt->text, "x");
}

TEST_F(VLRWebViewEngineTest, PermissionsAreDeniedWithALogLineWhenNoWindowCanAsk) {
    // showInWindow() is left out on purpose: with no window there is nobody to ask.
    start();
    test::LogCapture log;
    std::optional<bool> allowed;
    engine->uiDelegate()->requestPermission(webView(), platform::PermissionKind::Geolocation,
                                            url("app://localhost/"),
                                            [&](bool answer) { allowed = answer; });
    // The answer is checked with no run loop in between, so the denial has to come during the
    // call. A page that got no answer would keep waiting.
    EXPECT_EQ(allowed, false);
    // The log names the origin without the trailing slash of the URL that was passed in. The key
    // looked up in the stored permissions below has the same form, the origin followed by the
    // kind.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"VLRWebViewUIDelegate: no window to ask whether "
                                       "app://localhost may use geolocation; denied."});
    // Nothing was kept: a later run with a window asks.
    const auto kept = platform::UserDefaults::initWithSuiteName("web-permissions");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->objectForKey("app://localhost geolocation").is_null());
}

TEST_F(VLRWebViewEngineTest, PopUpsOpenOnlyWhenNewWindowsAreAllowed) {
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "AllowNewWindows on" : "AllowNewWindows off");
        start(preference("AllowNewWindows", allow ? "true" : "false"));
        showInWindow();
        NavigationAction action{URLRequest(url("https://example.org/popup"))};
        // A target outside the main frame is what marks the request as one for a new window.
        action.targetIsMainFrame = false;
        const auto loadsBefore = backend->loadedRequests().size();
        const auto popup = backend->openWindow(action);
        const auto& windows = engine->uiDelegate()->windows();
        if (allow) {
            ASSERT_NE(popup, nullptr);
            // The pop-up shares the opener's delegates, so its navigations are decided and its
            // dialogs shown by the same rules.
            EXPECT_EQ(popup->navigationDelegate(), webView().navigationDelegate());
            EXPECT_EQ(popup->uiDelegate(), webView().uiDelegate());
            ASSERT_EQ(windows.size(), 1u);
            EXPECT_EQ(windows[0]->view(), popup);
            // The opener's page must not load the address when a pop-up takes it.
            EXPECT_EQ(backend->loadedRequests().size(), loadsBefore);
            ScriptedWebViewBackend::of(*popup)->closeWindow();
            // "windows" is a reference to the delegate's own list, so this sees the removal that
            // closing the window caused.
            EXPECT_TRUE(windows.empty());
        } else {
            EXPECT_EQ(popup, nullptr);
            EXPECT_TRUE(windows.empty());
            // With new windows off, the address is loaded in the opener instead of being lost.
            ASSERT_EQ(backend->loadedRequests().size(), loadsBefore + 1);
            EXPECT_EQ(backend->loadedRequests().back().url.absoluteString(),
                      "https://example.org/popup");
        }
        // An animation may still be running from the pop-up. It is left to finish before the
        // window and the controller it uses are released.
        platform::RunLoop::runUntil([&] { return !controller->isTransitioning(); });
        window.reset();
        controller.reset();
        engine.reset();
        // The application object is shared between the rounds, so its state is reset before the
        // second one builds a new window.
        platform::Application::shared().resetForTesting();
    }
}

TEST_F(VLRWebViewEngineTest, UpdateWithInfoInstallsDelegatesAndSettings) {
    start();
    auto navigation = std::make_shared<platform::WebViewNavigationDelegate>();
    auto ui = std::make_shared<platform::WebViewUIDelegate>();
    Json preferences = Json::object();
    setVelloraSettingForKey(preferences, "9", "MinimumFontSize");
    setVelloraSettingForKey(preferences, "true", "AllowBackForwardNavigationGestures");
    // Hands over delegates and preferences in one table after the web view was built. The key it
    // does not know is passed over without disturbing the others.
    engine->updateWithInfo({
        {kVLRWebViewEngineWKNavigationDelegate, navigation},
        {kVLRWebViewEngineWKUIDelegate, ui},
        {kVLRWebViewEngineWebViewPreferences, preferences},
        {"unknown key", 1},
    });
    EXPECT_EQ(webView().navigationDelegate(), navigation);
    EXPECT_EQ(webView().uiDelegate(), ui);
    EXPECT_EQ(webView().minimumFontSize(), 9);
    EXPECT_TRUE(backend->allowsBackForwardNavigationGestures());

    // Kept alive by the engine: the web view holds its delegates weakly.
    const std::weak_ptr<platform::WebViewNavigationDelegate> watch = navigation;
    // The test's reference goes away. If the engine did not hold the delegate itself, the object
    // would be destroyed here and the web view would be left without one.
    navigation.reset();
    EXPECT_FALSE(watch.expired());
}

// Handlers handed in after the web view was built were only logged as impossible.
TEST_F(VLRWebViewEngineTest, UpdateWithInfoAddsScriptMessageHandlers) {
    struct Handler : platform::ScriptMessageHandler {
        void didReceiveScriptMessage(WebView&, const platform::ScriptMessage& message) override {
            bodies.push_back(message.body.dump());
        }
        std::vector<std::string> bodies;
    };
    start();
    auto extra = std::make_shared<Handler>();
    auto intruder = std::make_shared<Handler>();
    // Nothing answers to "extra" yet, which shows that the later success is due to updateWithInfo
    // and not to an earlier registration.
    EXPECT_FALSE(backend->postMessage("extra", Json(1)));
    test::LogCapture log;
    using Handlers = std::map<std::string, std::shared_ptr<platform::ScriptMessageHandler>>;
    // Adds one new name and one that is taken. The new handler is installed in the running web
    // view, while the second is skipped with a log line and does not spoil the first.
    engine->updateWithInfo({{kVLRWebViewEngineScriptMessageHandlers,
                             Handlers{{"extra", extra}, {"vellora", intruder}}}});
    EXPECT_TRUE(backend->postMessage("extra", Json(1)));
    EXPECT_EQ(extra->bodies, std::vector<std::string>{"1"});
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "WebView: the script message handler \"vellora\" is already in place"});
    // The bridge still receives its own messages after the attempt to register under its name.
    EXPECT_TRUE(backend->postMessage("vellora", Json::array({"cb", "Rec", "record", {"kept"}})));
    EXPECT_TRUE(intruder->bodies.empty()) << "the bridge's own handler is never replaced";
}

TEST_F(VLRWebViewEngineTest, BackForwardGesturesFollowTheScriptArgument) {
    start();
    // The first argument is read as a truth value: true and 1 allow, false and 0 do not. A text
    // such as "yes" and a missing argument count as false.
    const struct {
        Json arguments;
        bool allows;
    } cases[] = {
        {Json::array({true}), true}, {Json::array({false}), false}, {Json::array({1}), true},
        {Json::array({0}), false},   {Json::array({"yes"}), false}, {Json::array(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        // Sets the opposite of the expected value first, so each case passes only if the action
        // really changed it.
        webView().setAllowsBackForwardNavigationGestures(!c.allows);
        const VLRInvokedUrlCommand command(c.arguments, "cb", "VLRWebViewEngine",
                                           "allowsBackForwardNavigationGestures");
        // The action is called by name, as a command from the page would be, and must be found
        // under that name for the result to be true.
        ASSERT_TRUE(engine->performAction("allowsBackForwardNavigationGestures", command));
        EXPECT_EQ(backend->allowsBackForwardNavigationGestures(), c.allows);
    }
}

}  // namespace
}  // namespace vellora
