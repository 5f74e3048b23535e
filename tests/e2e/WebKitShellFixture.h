#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "DialogSupport.h"
#include "ShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitWebViewBackend.h"
#include "platform/web/WebView.h"
#include "shell/VLRPluginClasses.h"
#include "webview/VLRIntentAndNavigationFilter.h"
#include "webview/VLRWebViewEngine.h"
#include "webview/VLRWebViewUIDelegate.h"

namespace vellora::test {

// Generous: a cold web process on a loaded machine; a passing test never waits this long.
constexpr auto kPagePatience = std::chrono::milliseconds(std::chrono::seconds(20));

inline std::string repositoryFile(const std::string& relative) {
    // The build names the source tree: __FILE__ may be relative (a compiler cache rewrites
    // it), and the tests run from the build tree.
    std::ifstream in(std::filesystem::path(VELLORA_SOURCE_DIR) / relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A shell whose engine is the real one on WebKitGTK: an application bundle, its sandbox,
// and helpers to read the page's state and answer what the page shows.
class WebKitShellFixture : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(platform::WebView::webKitAvailable()) << "needs a display: run under xvfb-run";
        // Every test's bundle lies below it; the web processes start once per run.
        static const bool readable = [] {
            platform::WebKitWebViewBackend::letWebProcessesRead(processRoot());
            return true;
        }();
        (void)readable;
        platform::WebView::setBackendFactory(platform::WebView::webKitBackendFactory());
        VLRPluginClasses::registerClass<VLRWebViewEngine>("VLRWebViewEngine");
        writeFile("www/vellora.js", repositoryFile("js/vellora.js"));
    }

    void TearDown() override {
        window.reset();
        engine.reset();
        controller.reset();
        platform::WebView::setBackendFactory({});
        ShellFixture::TearDown();
    }

    // Loads the controller for config.xml as written and keeps its engine.
    void start() {
        controller = loadController();
        engine = std::dynamic_pointer_cast<VLRWebViewEngine>(controller->webViewEngine());
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(engine->webKitView(), nullptr);
    }

    // The page's value of the expression, once it is no longer null (null after the wait).
    Json pageValue(const std::string& expression) {
        auto pending = std::make_shared<bool>(false);
        auto answer = std::make_shared<Json>();
        // An evaluation sent while the page navigates can go unanswered: after a while
        // another is sent, and whichever answers first counts.
        auto sent = std::chrono::steady_clock::now();
        platform::RunLoop::runUntil(
            [&] {
                if (!answer->is_null()) {
                    return true;
                }
                if (!*pending ||
                    std::chrono::steady_clock::now() - sent > std::chrono::seconds(1)) {
                    *pending = true;
                    sent = std::chrono::steady_clock::now();
                    engine->evaluateJavaScript(
                        expression,
                        [pending, answer](const Json& result, const std::optional<std::string>&) {
                            *answer = result;
                            *pending = false;
                        });
                }
                return false;
            },
            kPagePatience);
        return *answer;
    }

    // Runs script in the page without waiting for it to finish.
    void runInPage(const std::string& script) { engine->evaluateJavaScript(script, nullptr); }

    void showInWindow() { window = vellora::test::showInKeyWindow(controller); }
    std::shared_ptr<VLRWebViewUIDelegate::Dialog> presentedDialog() {
        return vellora::test::presentedDialog(*controller, kPagePatience);
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<VLRWebViewEngine> engine;
    std::shared_ptr<platform::Window> window;
};

// The navigation filter as an application's config.xml lists it.
constexpr const char* kNavigationFilterFeature =
    R"(<feature name="IntentAndNavigationFilter">)"
    R"(<param name="ios-package" value="VLRIntentAndNavigationFilter" onload="true"/></feature>)";

// Pages that the engine serves and navigates, with the navigation filter's class
// registered so a config.xml can load it, read from inside the page.
class PageFixture : public WebKitShellFixture {
  protected:
    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<VLRIntentAndNavigationFilter>(
            "VLRIntentAndNavigationFilter");
    }

    // The page's location once its document has loaded and the bridge is ready.
    std::string readyLocation() {
        const Json href = pageValue("window.velloraReady ? location.href : null");
        return href.is_string() ? href.get<std::string>() : "(never ready)";
    }

    // A page that loads vellora.js and notes "deviceready"; an empty title leaves the
    // <title> out.
    static std::string page(const std::string& script, const std::string& body = "",
                            const std::string& title = "page") {
        const std::string head = title.empty() ? "" : "<title>" + title + "</title>";
        return "<!doctype html><html><head>" + head +
               "<script src=\"vellora.js\"></script><script>window.velloraReady = false;"
               "document.addEventListener('deviceready', function () { "
               "window.velloraReady = true; });" +
               script + "</script></head><body>" + body + "</body></html>";
    }
};

}  // namespace vellora::test
