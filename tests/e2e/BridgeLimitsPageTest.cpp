/*
 * Pushes values past what the bridge accepts, in both directions, and checks that calls still get
 * an answer and that later calls work. A page script posts two raw messages, then awaits one call
 * after another to an echoing plug-in and to one whose reply is too deep, gathering the outcomes
 * in a single object. The test reads that object once the script has ended, then turns to the
 * captured log for the raw messages, which have no callback to report to.
 */
#include <gtest/gtest.h>

#include <string>

#include "WebKitShellFixture.h"
#include "plugins/echo/BridgeEcho.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

// Answers with a value nested 5,000 arrays deep, more than the page's own parser takes.
class DeepReply : public VLRPlugin {
  public:
    // Builds the value from the inside out: 1, then [1], then [[1]], with no recursion. The
    // callback id is dereferenced unchecked, so the action has to be called with a callback.
    void reply(const VLRInvokedUrlCommand& command) {
        Json value = 1;
        for (int i = 0; i < 5000; ++i) {
            Json outer = Json::array();
            // Moving in both directions keeps a round cheap; copying would duplicate the whole
            // nest built so far each time.
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        commandDelegate()->sendPluginResult(VLRPluginResult(VLRCommandStatus::OK, std::move(value)),
                                            *command.callbackId());
    }

  protected:
    const VLRActionTable& actionTable() const override {
        static const auto table = VLRActionTable::of<DeepReply>({{"reply", &DeepReply::reply}});
        return table;
    }
};

class BridgeLimitsPageTest : public test::WebKitShellFixture {
  protected:
    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<BridgeEcho>("BridgeEcho");
        VLRPluginClasses::registerClass<DeepReply>("DeepReply");
        // The ios-package values have to match the names registered above, since that is how a
        // feature finds its class.
        writeConfig(
            R"(<feature name="BridgeEcho"><param name="ios-package" value="BridgeEcho"/></feature>)"
            R"(<feature name="DeepReply"><param name="ios-package" value="DeepReply"/></feature>)");
    }
};

TEST_F(BridgeLimitsPageTest, DeepAndOversizedMessagesAreAnsweredAndTheBridgeLivesOn) {
    // Each of these crashed the process, or left a callback that never ran.
    writeFile("www/index.html", R"(<!doctype html>
<html><head><script src="vellora.js"></script><script>
window.result = null;
function nested(levels) {
  var value = 1;
  for (var i = 0; i < levels; i++) { value = [value]; }
  return value;
}
function depthOf(value) {
  var depth = 0;
  while (Array.isArray(value)) { depth++; value = value[0]; }
  return depth;
}
function call(service, action, args) {
  return new Promise(function (resolve) {
    vellora.exec(function (answer) { resolve({ ok: answer }); },
                 function (error) { resolve({ failed: String(error) }); },
                 service, action, args);
  });
}
document.addEventListener('deviceready', async function () {
  var out = window.progress = {};
  try {
  // 100,000 levels as raw text handed straight to the bridge's relay: no callback to
  // answer, but the process must live.
  function postRaw(text) {
    document.dispatchEvent(new CustomEvent('vellora:post', { cancelable: true, detail: 'raw ' + text }));
  }
  postRaw('["raw","BridgeEcho","echo",[' + '['.repeat(100000) + '1' + ']'.repeat(100000) + ']]');
  postRaw('["big","BridgeEcho","echo",[1e400]]');
  out.tooDeep = await call('BridgeEcho', 'echo', [nested(600)]);
  var fine = await call('BridgeEcho', 'echo', [nested(500)]);
  out.fineDepth = fine.ok === undefined ? fine : depthOf(fine.ok);
  out.deepReply = await call('DeepReply', 'reply', []);
  out.cut = await call('BridgeEcho', 'echo', ['cut \ud83d']);
  out.after = await call('BridgeEcho', 'echo', ['still here']);
  } catch (e) {
    out.error = String(e);
  }
  window.result = out;
});
</script></head><body></body></html>)");
    // Capturing begins before the start, because the page posts its messages as soon as the device
    // is ready.
    test::LogCapture log;
    start();

    // The script assigns window.result last, after its catch block as well, so a value other than
    // null means that the steps ended or one of them threw.
    const Json result = pageValue("window.result");
    ASSERT_TRUE(result.is_object())
        << "so far: " << pageValue("JSON.stringify(window.progress)") << "\n"
        << log.text().substr(0, 3000);
    // A refused call resolves its promise with "failed", so "error" appears only when the script
    // itself threw.
    ASSERT_FALSE(result.contains("error")) << result.dump();
    // The argument list and the command array add two levels: 600 becomes 602, over the limit of
    // 512, while 500 becomes 502 and passes.
    ASSERT_TRUE(result["tooDeep"].contains("failed")) << result.dump();
    EXPECT_NE(result["tooDeep"]["failed"].get<std::string>().find("nested deeper than 512"),
              std::string::npos)
        << result.dump();
    // If the echo failed, fineDepth holds the whole answer instead of a number, so the mismatch
    // shows the reason.
    EXPECT_EQ(result["fineDepth"], 500) << result.dump();
    ASSERT_TRUE(result["deepReply"].contains("failed")) << result.dump();
    EXPECT_EQ(result["deepReply"]["failed"], "The result message cannot be encoded as JSON");
    // A lone half of a surrogate pair has no UTF-8 form, so it comes back as U+FFFD, the bytes EF
    // BF BD.
    EXPECT_EQ(result["cut"], (Json{{"ok", "cut \xEF\xBF\xBD"}}));
    EXPECT_EQ(result["after"], (Json{{"ok", "still here"}}));
    EXPECT_TRUE(log.mentions("nested deeper than 512")) << log.text().substr(0, 3000);
    // 1e400 is beyond the range of a double, which ends near 1.8e308.
    EXPECT_TRUE(log.mentions("1e400")) << log.text().substr(0, 3000);
    for (const auto& line : log.lines()) {
        // The deep raw message is over 200,000 characters long, so a line this short can quote
        // only an excerpt.
        EXPECT_LT(line.size(), 1000u) << "a log line carries the whole payload";
    }
}

}  // namespace
}  // namespace vellora
