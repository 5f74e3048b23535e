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
#include "plugins/file/VLRFile.h"
#include "plugins/storage/NativeStorage.h"
#include "plugins/storage/SQLitePlugin.h"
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

TEST_F(VLRWebViewEngineRoundTripTest, PageKeepsRowsInADatabaseAndAValueInTheStore) {
    VLRPluginClasses::registerClass<SQLitePlugin>("SQLitePlugin");
    VLRPluginClasses::registerClass<NativeStorage>("NativeStorage");
    writeFile("www/vellora.js", repositoryFile("js/vellora.js"));
    writeFile("www/index.html", R"(<!doctype html>
<html><head><script src="vellora.js"></script><script>
window.result = null;
function fail(where) {
  return function (error) { window.result = { error: where + ': ' + JSON.stringify(error) }; };
}
document.addEventListener('deviceready', function () {
  vellora.exec(function () {
    vellora.exec(function (batch) {
      vellora.exec(function () {
        vellora.exec(function (stored) {
          window.result = { batch: batch, stored: stored };
        }, fail('getString'), 'NativeStorage', 'getString', ['greeting']);
      }, fail('putString'), 'NativeStorage', 'putString', ['greeting', 'hello']);
    }, fail('batch'), 'SQLitePlugin', 'backgroundExecuteSqlBatch', [{
      dbargs: { dbname: 'e2e.db' },
      executes: [
        { sql: 'CREATE TABLE t (name TEXT, n INTEGER)' },
        { sql: 'INSERT INTO t VALUES (?, ?), (?, ?)', params: ['a', 1, 'b', 2] },
        { sql: 'SELECT name, n FROM t ORDER BY n' }
      ]
    }]);
  }, fail('open'), 'SQLitePlugin', 'open', [{ name: 'e2e.db', dblocation: 'docs' }]);
});
</script></head><body></body></html>)");
    writeConfig(R"(<feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin"/>)"
                R"(</feature><feature name="NativeStorage">)"
                R"(<param name="ios-package" value="NativeStorage"/></feature>)");

    auto controller = loadController();
    auto engine = std::dynamic_pointer_cast<VLRWebViewEngine>(controller->webViewEngine());
    ASSERT_NE(engine, nullptr);

    const Json result = pageValue(*engine, "window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_EQ(result.value("error", ""), "");
    ASSERT_EQ(result["batch"].size(), 3u) << result.dump();
    EXPECT_EQ(result["batch"][1]["result"]["rowsAffected"], 2);
    EXPECT_EQ(result["batch"][2]["result"]["rows"],
              Json::parse(R"([{"name":"a","n":1},{"name":"b","n":2}])"));
    EXPECT_EQ(result["stored"], "hello");
    EXPECT_TRUE(std::filesystem::exists(platform::Sandbox::current().documents() / "e2e.db"));
}

TEST_F(VLRWebViewEngineRoundTripTest, PageWritesAFileAndReadsItBackAsTextAndBytes) {
    VLRPluginClasses::registerClass<VLRFile>("VLRFile");
    writeFile("www/vellora.js", repositoryFile("js/vellora.js"));
    writeFile("www/index.html", R"(<!doctype html>
<html><head><script src="vellora.js"></script><script>
window.result = null;
var root = 'vlrfile://localhost/persistent/';
function fail(where) {
  return function (error) { window.result = { error: where + ': ' + JSON.stringify(error) }; };
}
document.addEventListener('deviceready', function () {
  vellora.exec(function (fs) {
    vellora.exec(function (entry) {
      vellora.exec(function (written) {
        vellora.exec(function (text) {
          vellora.exec(function (buffer) {
            window.result = { fs: fs.name, entry: entry, written: written, text: text,
                              bytes: Array.from(new Uint8Array(buffer)) };
          }, fail('readAsArrayBuffer'), 'File', 'readAsArrayBuffer', [root + 'note.txt', 0, 5]);
        }, fail('readAsText'), 'File', 'readAsText', [root + 'note.txt', 'UTF-8', 0, 5]);
      }, fail('write'), 'File', 'write', [root + 'note.txt', 'hello', 0, false]);
    }, fail('getFile'), 'File', 'getFile', [root, 'note.txt', { create: true }]);
  }, fail('requestFileSystem'), 'File', 'requestFileSystem', [1, 0]);
});
</script></head><body></body></html>)");
    writeConfig(R"(<feature name="File"><param name="ios-package" value="VLRFile"/></feature>)");

    auto controller = loadController();
    auto engine = std::dynamic_pointer_cast<VLRWebViewEngine>(controller->webViewEngine());
    ASSERT_NE(engine, nullptr);

    const Json result = pageValue(*engine, "window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_EQ(result.value("error", ""), "");
    EXPECT_EQ(result["fs"], "persistent");
    EXPECT_EQ(result["entry"]["isFile"], true);
    EXPECT_EQ(result["entry"]["fullPath"], "/note.txt");
    EXPECT_EQ(result["written"], 5);
    EXPECT_EQ(result["text"], "hello");
    EXPECT_EQ(result["bytes"], Json::array({'h', 'e', 'l', 'l', 'o'}));
}

}  // namespace
}  // namespace vellora
