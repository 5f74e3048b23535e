/*
 * Checks how the filter sorts a URL into one of three verdicts and how it answers the engine's
 * question whether a load may go ahead. Six tests write a config.xml, load a controller and use
 * the filter which that controller created; the last two do without a controller. Opened URLs are
 * read back from the shared application object and messages from a log capture, so tests that
 * compare openings reset that object first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "platform/ui/Application.h"
#include "shell/VLRNavigationVeto.h"
#include "webview/VLRIntentAndNavigationFilter.h"

namespace vellora {
namespace {

using platform::URL;
using platform::URLRequest;
using Value = VLRIntentAndNavigationFilterValue;

// Numbered as in WebKit's WKNavigationType and kept as plain integers, because the veto interface
// takes an int. The same tel: URL is opened for a tapped link and refused for a submitted form.
constexpr int kLinkActivated = 0;
constexpr int kFormSubmitted = 1;
constexpr int kBackForward = 2;
constexpr int kReload = 3;
constexpr int kFormResubmitted = 4;
constexpr int kOther = -1;

// Uses EXPECT because an ASSERT macro returns without a value, which a function returning a URL
// cannot do.
URL url(const std::string& text) {
    auto parsed = URL::URLWithString(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : *URL::URLWithString("");
}

// Serves the bundle under the scheme "app" as the real engine does with a "scheme"
// preference: it sets the controller's scheme when it is registered, before any
// start-up plug-in is created.
class AppSchemeEngine : public test::ScriptedWebViewEngine {
  public:
    void pluginInitialize() override {
        if (const auto controller = viewController()) {
            controller->setAppScheme("app");
        }
    }
};

class VLRIntentAndNavigationFilterTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // This name must equal the ios-package value that startWith writes, since the controller
        // finds the class by it.
        VLRPluginClasses::registerClass<VLRIntentAndNavigationFilter>(
            "VLRIntentAndNavigationFilter");
        // Takes the name of the default engine, so the controller creates this one without any
        // preference in the config.
        VLRPluginClasses::registerClass<AppSchemeEngine>("VLRWebViewEngine");
    }

    // Loads a controller whose config.xml lists the filter for start-up, followed by
    // these elements, and returns the filter the controller created.
    std::shared_ptr<VLRIntentAndNavigationFilter> startWith(const std::string& elements) {
        // The feature element comes first so that it has already been read when the elements after
        // it break the parse, as one test makes them do.
        writeConfig(R"(<feature name="IntentAndNavigationFilter">)"
                    R"(<param name="ios-package" value="VLRIntentAndNavigationFilter" )"
                    R"(onload="true"/></feature>)" +
                    elements);
        // Held in the fixture so that the controller outlives this function while the test uses
        // the filter.
        controller_ = loadController();
        const auto& objects = controller_->pluginObjects();
        const auto found = objects.find("VLRIntentAndNavigationFilter");
        if (found == objects.end()) {
            ADD_FAILURE() << "the filter was not created at start-up";
            return nullptr;
        }
        return std::dynamic_pointer_cast<VLRIntentAndNavigationFilter>(found->second);
    }

    std::shared_ptr<VLRViewController> controller_;
};

TEST_F(VLRIntentAndNavigationFilterTest, ReadsItsListsAfterTheBuiltInNavigations) {
    const auto filter = startWith(R"(<allow-navigation href="https://docs.example.com/*"/>)"
                                  R"(<allow-intent href="tel:*"/>)"
                                  R"(<allow-navigation/>)"
                                  R"(<allow-intent HREF="sms:*"/>)"
                                  R"(<Allow-Intent href="geo:*"/>)"
                                  R"(<allow-intent href="mailto:*"/>)");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->allowNavigations(),
              (std::vector<std::string>{"file://", "app://", "https://docs.example.com/*"}));
    EXPECT_EQ(filter->allowIntents(), (std::vector<std::string>{"tel:*", "mailto:*"}));
    // The engine finds navigation vetoes among the plug-ins this way.
    EXPECT_NE(dynamic_cast<VLRNavigationVeto*>(filter.get()), nullptr);
}

TEST_F(VLRIntentAndNavigationFilterTest, WithoutASchemeOnlyFileURLsAreBuiltIn) {
    // Replaces the engine class that SetUp registered under this name, so it must run before
    // startWith creates the engine. With this one the controller has no scheme.
    VLRPluginClasses::registerClass<test::ScriptedWebViewEngine>("VLRWebViewEngine");
    const auto filter = startWith("");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->allowNavigations(), std::vector<std::string>{"file://"});
    EXPECT_EQ(filter->filterUrl(url("app://localhost/index.html")), Value::NoneAllowed);
}

// The docs page matches both the navigation pattern and the general https intent pattern, while
// the www host matches just the latter. The scheme is part of the match: the guide page is allowed
// over https but not over http.
TEST_F(VLRIntentAndNavigationFilterTest, GivesEachURLItsVerdict) {
    const auto filter = startWith(R"(<allow-navigation href="https://docs.example.com/*"/>)"
                                  R"(<allow-intent href="https://*/*"/>)"
                                  R"(<allow-intent href="tel:*"/>)");
    ASSERT_NE(filter, nullptr);
    const struct {
        const char* url;
        Value verdict;
    } cases[] = {
        {"file:///any/where/index.html", Value::NavigationAllowed},
        {"app://localhost/index.html?x=1#y", Value::NavigationAllowed},
        {"https://docs.example.com/guide", Value::NavigationAllowed},
        // Allowed by both lists: loading it in the web view wins.
        {"https://docs.example.com/", Value::NavigationAllowed},
        {"https://www.example.com/", Value::IntentAllowed},
        {"tel:+15551234", Value::IntentAllowed},
        {"http://docs.example.com/guide", Value::NoneAllowed},
        {"sms:+15551234", Value::NoneAllowed},
        {"vlrfile://localhost/persistent/a.txt", Value::NoneAllowed},
    };
    // Started after the controller has loaded, so start-up messages do not count.
    test::LogCapture log;
    for (const auto& c : cases) {
        EXPECT_EQ(filter->filterUrl(url(c.url)), c.verdict) << c.url;
    }
    EXPECT_TRUE(log.lines().empty()) << "a verdict alone logs nothing";
}

TEST_F(VLRIntentAndNavigationFilterTest, DecidesForTheEngineByNavigationType) {
    const auto filter = startWith(R"(<allow-navigation href="https://docs.example.com/*"/>)"
                                  R"(<allow-intent href="tel:*"/>)");
    ASSERT_NE(filter, nullptr);
    // A rejected tapped link writes both lines, the internal one first, because it could also have
    // been opened outside. The other types tried here write just the internal line. A tel: URL
    // refused for its type writes neither, since the intent list allows it.
    const std::string internal =
        "ERROR Internal navigation rejected - <allow-navigation> not set for url='https://x.test/'";
    const std::string external =
        "ERROR External navigation rejected - <allow-intent> not set for url='https://x.test/'";
    const struct {
        const char* url;
        int navigationType;
        bool loads;
        bool opened;
        std::vector<std::string> log;
    } cases[] = {
        {"https://docs.example.com/a", kLinkActivated, true, false, {}},
        {"https://docs.example.com/a", kOther, true, false, {}},
        {"app://localhost/index.html", kReload, true, false, {}},
        // A tapped link to an intent goes to the system; the web view stays.
        {"tel:+15551234", kLinkActivated, false, true, {}},
        {"tel:+15551234", kFormSubmitted, false, false, {}},
        {"tel:+15551234", kBackForward, false, false, {}},
        {"tel:+15551234", kFormResubmitted, false, false, {}},
        // Started by script without a known main document: a sub-frame is never opened.
        {"tel:+15551234", kOther, false, false, {}},
        {"https://x.test/", kLinkActivated, false, false, {internal, external}},
        {"https://x.test/", kOther, false, false, {internal}},
        {"https://x.test/", kFormSubmitted, false, false, {internal}},
    };
    for (const auto& c : cases) {
        // Both records start empty for each case: the application object is shared by the whole
        // process, and the capture lives for one pass of the loop.
        platform::Application::shared().resetForTesting();
        test::LogCapture log;
        // Called through the interface, as the engine does. True means that the web view loads the
        // URL; opening it outside goes with false.
        VLRNavigationVeto& veto = *filter;
        EXPECT_EQ(veto.shouldOverrideLoadWithRequest(URLRequest(url(c.url)), c.navigationType),
                  c.loads)
            << c.url << " type " << c.navigationType;
        EXPECT_EQ(platform::Application::shared().openURLRequests(),
                  c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{})
            << c.url << " type " << c.navigationType;
        EXPECT_EQ(log.lines(), c.log) << c.url << " type " << c.navigationType;
    }
}

// A tapped link opens whatever the main document is. Type other opens just when the main-document
// URL equals the requested one, the mark of a main-frame load. The form, history and reload rows
// use the equal URL to show that even this does not open them.
TEST_F(VLRIntentAndNavigationFilterTest, OpensOnlyTappedLinksAndMainFrameLoadsByScript) {
    const URLRequest request(url("tel:+15551234"));
    const std::optional<URL> same = url("tel:+15551234");
    const std::optional<URL> page = url("app://localhost/index.html");
    const struct {
        int navigationType;
        std::optional<URL> mainDocumentURL;
        bool opens;
    } cases[] = {
        {kLinkActivated, std::nullopt, true},
        {kLinkActivated, page, true},
        {kOther, same, true},
        {kOther, page, false},
        {kOther, std::nullopt, false},
        {kFormSubmitted, same, false},
        {kBackForward, same, false},
        {kReload, same, false},
        {kFormResubmitted, same, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLRIntentAndNavigationFilter::shouldOpenURLRequest(request, c.navigationType,
                                                                     c.mainDocumentURL),
                  c.opens)
            << "type " << c.navigationType << " main document "
            << (c.mainDocumentURL ? c.mainDocumentURL->absoluteString() : "(none)");
    }
    // Without the third argument the main-document URL comes from the request, so this must agree
    // with the kOther row above that opens.
    URLRequest fromScript(url("tel:+15551234"));
    fromScript.mainDocumentURL = same;
    EXPECT_TRUE(VLRIntentAndNavigationFilter::shouldOpenURLRequest(fromScript, kOther))
        << "the request carries its own main-document URL";
}

TEST_F(VLRIntentAndNavigationFilterTest, KeepsWhatWasReadBeforeABrokenConfiguration) {
    // The preferences survive a parse error up to the error; the allow lists must too,
    // and the bundle's own pages must stay reachable.
    const auto filter = startWith(R"(<allow-navigation href="https://a.test/*"/>)"
                                  R"(<allow-navigation href="https://b.test/*"/><broken)");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->filterUrl(url("file:///x/index.html")), Value::NavigationAllowed);
    // This rule stands directly before the unterminated element, so its presence shows that
    // nothing read up to the error is dropped.
    EXPECT_EQ(filter->filterUrl(url("https://b.test/")), Value::NavigationAllowed);
}

TEST(VLRIntentAndNavigationFilter, AllowsNothingBeforeItHasReadItsConfiguration) {
    // Made outside a view controller, the filter must not fall back to lists that
    // allow everything.
    VLRIntentAndNavigationFilter filter;
    filter.pluginInitialize();
    test::LogCapture log;
    EXPECT_EQ(filter.filterUrl(url("file:///index.html")), Value::NoneAllowed);
    EXPECT_FALSE(
        filter.shouldOverrideLoadWithRequest(URLRequest(url("https://a.test/")), kLinkActivated));
    // The refused tapped link logs one line for each list and filterUrl logs nothing, which makes
    // two.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(VLRIntentAndNavigationFilter, ClassOperationsDecideFromTheGivenLists) {
    const VLRWhitelist intents({"mailto:*"});
    const VLRWhitelist navigations({"https://a.test/*"});
    EXPECT_EQ(
        VLRIntentAndNavigationFilter::filterUrl(url("https://a.test/x"), intents, navigations),
        Value::NavigationAllowed);
    EXPECT_EQ(VLRIntentAndNavigationFilter::filterUrl(url("mailto:a@b.test"), intents, navigations),
              Value::IntentAllowed);
    EXPECT_EQ(static_cast<int>(Value::IntentAllowed), 0);
    EXPECT_EQ(static_cast<int>(Value::NavigationAllowed), 1);
    EXPECT_EQ(static_cast<int>(Value::NoneAllowed), 2);

    platform::Application::shared().resetForTesting();
    // The decision follows the value given, whatever the lists would say.
    EXPECT_TRUE(VLRIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
        URLRequest(url("mailto:a@b.test")), kOther, Value::NavigationAllowed));
    // The given lists would load this page in the web view, yet the verdict passed in sends it
    // outside, and the result is false.
    EXPECT_FALSE(VLRIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
        URLRequest(url("https://a.test/x")), kLinkActivated, Value::IntentAllowed));
    EXPECT_EQ(platform::Application::shared().openURLRequests(),
              std::vector<std::string>{"https://a.test/x"});
    // No fixture cleans up here, and the recorded opening would stay in the shared object for
    // later tests.
    platform::Application::shared().resetForTesting();
}

}  // namespace
}  // namespace vellora
