/*
 * Runs pages that call native plug-ins through vellora.exec and checks what comes back to the
 * page. Each test has the plug-in classes registered, writes a page and a config that maps feature
 * names to those classes, and only then starts the engine. The page begins at deviceready, makes
 * dependent calls inside the success callbacks of earlier ones, and leaves its outcome in
 * window.result, which is null until then. The storage and file tests also look from the native
 * side, at the database on disk and at loads of the file system's URLs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "WebKitShellFixture.h"
#include "platform/net/URLLoader.h"
#include "plugins/echo/BridgeEcho.h"
#include "plugins/file/VLRFile.h"
#include "plugins/storage/NativeStorage.h"
#include "plugins/storage/SQLitePlugin.h"
#include "webview/VLRWebViewEngine.h"

namespace vellora {
namespace {

class VLRWebViewEngineRoundTripTest : public test::WebKitShellFixture {
  protected:
    void SetUp() override {
        WebKitShellFixture::SetUp();
        // The name given here is the one the config's ios-package parameter refers to, while pages
        // call a plug-in by its feature name. For the echo plug-in both are the same; the file
        // test maps the feature File to the class VLRFile.
        VLRPluginClasses::registerClass<BridgeEcho>("BridgeEcho");
    }

    // Runs `script` in a page with the echo plug-in and returns its window.result.
    Json echoPageResult(const std::string& title, const std::string& script) {
        // The script goes in after vellora.js, so vellora exists when it runs and its deviceready
        // listener is in place early. It is inserted as it stands and so must not contain a
        // closing script tag.
        writeFile("www/index.html", "<!doctype html>\n<html><head><title>" + title +
                                        "</title><script src=\"vellora.js\"></script><script>\n" +
                                        script + "</script></head><body></body></html>");
        writeConfig(R"(<feature name="BridgeEcho"><param name="ios-package" value="BridgeEcho"/>)"
                    R"(</feature>)");
        start();
        // The script has to set window.result to null first and to its final value in one go, or a
        // half-finished result could be read.
        return pageValue("window.result");
    }
};

// The bytes are ones that a detour through text would damage: 0 ends a C string, 127 and 128 lie
// on either side of the ASCII limit, and 255 is the largest. They travel once alone and once
// between a string and a number.
TEST_F(VLRWebViewEngineRoundTripTest,
       PageCallsTheEchoPluginWithBytesAndHearsThemBackWholeAndInParts) {
    const Json result = echoPageResult("Round trip", R"(window.result = null;
document.addEventListener('deviceready', function () {
  var bytes = new Uint8Array([0, 1, 127, 128, 255]);
  function fail(error) { window.result = { error: String(error) }; }
  vellora.exec(function (answer) {
    vellora.exec(function (text, number, buffer) {
      window.result = {
        isBuffer: Object.prototype.toString.call(answer) === '[object ArrayBuffer]',
        bytes: Array.from(new Uint8Array(answer)),
        parts: [text, number, Array.from(new Uint8Array(buffer))],
        assetsURL: typeof window.VLR_ASSETS_URL
      };
    }, fail, 'BridgeEcho', 'echoMultiPart', ['text', 42, bytes.buffer]);
  }, fail, 'BridgeEcho', 'echoArrayBuffer', [bytes.buffer]);
});
)");
    ASSERT_TRUE(result.is_object()) << result.dump();
    // A missing member reads as "", so this passes when no call failed and otherwise prints the
    // page's error. It needs the object check above, as value() throws on other JSON types.
    EXPECT_EQ(result.value("error", ""), "");
    EXPECT_EQ(result["isBuffer"], true);
    EXPECT_EQ(result["bytes"], Json::array({0, 1, 127, 128, 255}));
    EXPECT_EQ(result["parts"], Json::parse(R"(["text", 42, [0, 1, 127, 128, 255]])"))
        << "a multipart answer arrives as separate callback arguments";
    EXPECT_EQ(result["assetsURL"], "undefined") << "file URLs define no assets URL";
}

TEST_F(VLRWebViewEngineRoundTripTest, ABurstOfCallsIsAnsweredOncePerCallWithItsOwnResult) {
    // The calls after the first leave as one message; a result must not reach another
    // call, get lost with the batch's reply, or come twice.
    const Json result = echoPageResult("Burst", R"(window.result = null;
document.addEventListener('deviceready', function () {
  var count = 500, answers = [], failures = [];
  function done() {
    if (answers.length + failures.length === count) {
      window.result = { answers: answers, failures: failures };
    }
  }
  for (var i = 0; i < count; i++) {
    (function (k) {
      var fail = function (error) { failures.push([k, String(error)]); done(); };
      if (k % 50 === 7) {
        vellora.exec(function () { failures.push([k, 'succeeded']); done(); }, fail,
                     'BridgeEcho', 'fail', ['no ' + k]);
      } else {
        vellora.exec(function (answer) { answers.push([k, answer]); done(); }, fail,
                     'BridgeEcho', 'echo', [k]);
      }
    })(i);
  }
});
)");
    // The page publishes its result when answers and failures together reach 500. The inner
    // function gives each callback its own k; the shared i would already be 500 when replies
    // arrive.
    ASSERT_TRUE(result.is_object()) << result.dump();
    const Json& answers = result["answers"];
    const Json& failures = result["failures"];
    // A set drops repeats. If one call were answered twice, the count of 500 would be reached with
    // another call still open, and the set would end up smaller than 500.
    std::set<int> answered;
    for (const auto& answer : answers) {
        // Each pair is the number the callback belongs to and the number that came back, so a
        // swapped result shows here.
        EXPECT_EQ(answer[0], answer[1]) << answer.dump();
        answered.insert(answer[0].get<int>());
    }
    for (const auto& failure : failures) {
        answered.insert(failure[0].get<int>());
    }
    EXPECT_EQ(answered.size(), 500u) << "every call answered once";
    // The calls with k % 50 === 7 are 7, 57, 107 and so on up to 457, ten in all. An echo call
    // that failed by mistake would raise this number.
    ASSERT_EQ(failures.size(), 10u) << failures.dump();
    for (const auto& failure : failures) {
        // Call 57 must fail with "no 57". A call that should fail but succeeded is recorded as
        // "succeeded" and is caught here.
        EXPECT_EQ(failure[1], "no " + std::to_string(failure[0].get<int>())) << failure.dump();
    }
}

// The calls are nested, so they run strictly in turn: open, batch, putString, getString. The first
// to fail stores its name with the error and the rest never start.
TEST_F(VLRWebViewEngineRoundTripTest, PageKeepsRowsInADatabaseAndAValueInTheStore) {
    VLRPluginClasses::registerClass<SQLitePlugin>("SQLitePlugin");
    VLRPluginClasses::registerClass<NativeStorage>("NativeStorage");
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

    start();

    const Json result = pageValue("window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_EQ(result.value("error", ""), "");
    // One result per statement, in the order sent: 0 for CREATE, 1 for INSERT, 2 for SELECT.
    ASSERT_EQ(result["batch"].size(), 3u) << result.dump();
    // A single INSERT with two value groups. The four parameters fill them from left to right as
    // (a, 1) and (b, 2), so two rows are affected.
    EXPECT_EQ(result["batch"][1]["result"]["rowsAffected"], 2);
    // Rows come back as objects keyed by column name, with numbers still numbers. ORDER BY makes
    // their order certain.
    EXPECT_EQ(result["batch"][2]["result"]["rows"],
              Json::parse(R"([{"name":"a","n":1},{"name":"b","n":2}])"));
    EXPECT_EQ(result["stored"], "hello");
    // The page asked for the location "docs", which has to end up in the sandbox's documents
    // folder.
    EXPECT_TRUE(std::filesystem::exists(platform::Sandbox::current().documents() / "e2e.db"));
}

TEST_F(VLRWebViewEngineRoundTripTest, PageWritesAFileAndReadsItBackAsTextAndBytes) {
    VLRPluginClasses::registerClass<VLRFile>("VLRFile");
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
    // The page calls the service File, and this entry leads that name to the class registered
    // above as VLRFile.
    writeConfig(R"(<feature name="File"><param name="ios-package" value="VLRFile"/></feature>)");

    start();

    const Json result = pageValue("window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_EQ(result.value("error", ""), "");
    EXPECT_EQ(result["fs"], "persistent");
    EXPECT_EQ(result["entry"]["isFile"], true);
    // The path is counted from the root of the file system, not from the folder on disk.
    EXPECT_EQ(result["entry"]["fullPath"], "/note.txt");
    // The length of "hello". Both reads ask for the range 0 to 5, which is therefore the whole
    // file.
    EXPECT_EQ(result["written"], 5);
    EXPECT_EQ(result["text"], "hello");
    // The character literals become their numeric codes in JSON, 104 for h, which is what the
    // page's byte array holds.
    EXPECT_EQ(result["bytes"], Json::array({'h', 'e', 'l', 'l', 'o'}));

    // The application's own loads of the same URL are answered by the file system.
    for (const auto& [path, status] : {std::pair<std::string, int>{"note.txt", 200},
                                       std::pair<std::string, int>{"missing.txt", 404}}) {
        SCOPED_TRACE(path);
        // Empty until the callback fills it. The callback refers to this local variable, so the
        // wait below has to come before the end of the loop's body.
        std::optional<platform::URLLoadResult> loaded;
        platform::URLLoader::load(platform::URLRequest(*platform::URL::URLWithString(
                                      "vlrfile://localhost/persistent/" + path)),
                                  [&](const platform::URLLoadResult& answer) { loaded = answer; });
        ASSERT_TRUE(
            platform::RunLoop::runUntil([&] { return loaded.has_value(); }, test::kPagePatience));
        // A missing file must also come back as a proper response with status 404, not as a load
        // error without one.
        ASSERT_TRUE(loaded->response.has_value()) << loaded->error.value_or("");
        EXPECT_EQ(loaded->response->statusCode, status);
        EXPECT_EQ(loaded->response->headerFields.at("Cache-Control"), "no-cache");
        if (status == 200) {
            EXPECT_EQ(loaded->response->headerFields.at("Content-Type"), "text/plain");
        }
        // A stored copy could be served after the page has written the file anew, so answers must
        // stay out of the URL cache.
        EXPECT_EQ(loaded->cacheStoragePolicy, platform::URLCacheStoragePolicy::NotAllowed);
        EXPECT_EQ(std::string(loaded->body.begin(), loaded->body.end()),
                  status == 200 ? "hello" : "");
    }
}

}  // namespace
}  // namespace vellora
