#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/web/WebView.h"
#include "plugins/echo/BridgeEcho.h"
#include "webview/VLRWebViewEngine.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;

// Generous: a cold web process on a loaded machine; a passing test never waits this long.
constexpr auto kPatience = std::chrono::milliseconds(20s);

std::string repositoryFile(const std::string& relative) {
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(root / relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class VLRWebViewEngineRoundTripTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(platform::WebView::webKitAvailable()) << "needs a display: run under xvfb-run";
        platform::WebView::setBackendFactory(platform::WebView::webKitBackendFactory());
        VLRPluginClasses::registerClass<VLRWebViewEngine>("VLRWebViewEngine");
        VLRPluginClasses::registerClass<BridgeEcho>("BridgeEcho");
    }
    void TearDown() override {
        platform::WebView::setBackendFactory({});
        ShellFixture::TearDown();
    }

    // The page's value of the expression, once it is no longer null.
    Json pageValue(VLRWebViewEngine& engine, const std::string& expression) {
        Json value;
        bool pending = false;
        platform::RunLoop::runUntil(
            [&] {
                if (!value.is_null()) {
                    return true;
                }
                if (!pending) {
                    pending = true;
                    engine.evaluateJavaScript(
                        expression, [&](const Json& result, const std::optional<std::string>&) {
                            value = result;
                            pending = false;
                        });
                }
                return false;
            },
            kPatience);
        // Let a late answer land before the captured references go away.
        platform::RunLoop::runUntil([&] { return !pending; }, kPatience);
        return value;
    }
};

TEST_F(VLRWebViewEngineRoundTripTest, PageCallsTheEchoPluginWithBytesAndHearsThemBack) {
    const std::string library = repositoryFile("js/vellora.js");
    ASSERT_FALSE(library.empty());
    writeFile("www/vellora.js", library);
    writeFile("www/index.html", R"(<!doctype html>
<html><head><title>Round trip</title><script src="vellora.js"></script><script>
window.result = null;
document.addEventListener('deviceready', function () {
  var bytes = new Uint8Array([0, 1, 127, 128, 255]);
  vellora.exec(function (answer) {
    window.result = {
      isBuffer: Object.prototype.toString.call(answer) === '[object ArrayBuffer]',
      bytes: Array.from(new Uint8Array(answer)),
      assetsURL: typeof window.VLR_ASSETS_URL
    };
  }, function (error) {
    window.result = { error: String(error) };
  }, 'BridgeEcho', 'echoArrayBuffer', [bytes.buffer]);
});
</script></head><body></body></html>)");
    writeConfig(R"(<feature name="BridgeEcho"><param name="ios-package" value="BridgeEcho"/>)"
                R"(</feature>)");

    auto controller = loadController();
    auto engine = std::dynamic_pointer_cast<VLRWebViewEngine>(controller->webViewEngine());
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->webKitView(), nullptr);

    const Json result = pageValue(*engine, "window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_EQ(result.value("error", ""), "");
    EXPECT_EQ(result["isBuffer"], true);
    EXPECT_EQ(result["bytes"], Json::array({0, 1, 127, 128, 255}));
    EXPECT_EQ(result["assetsURL"], "undefined") << "file URLs define no assets URL";
}

}  // namespace
}  // namespace vellora
