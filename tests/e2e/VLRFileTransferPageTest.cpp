// A page downloads through the real bridge into "persistent", hears progress, and reads
// the file back through the file plug-in.
#include <gtest/gtest.h>

#include <string>

#include "LoopbackHttpServer.h"
#include "WebKitShellFixture.h"
#include "plugins/file-transfer/VLRFileTransfer.h"
#include "plugins/file/VLRFile.h"

namespace vellora {
namespace {

class VLRFileTransferPageTest : public test::WebKitShellFixture {
  protected:
    // The transfer plug-in writes the file and the file plug-in reads it back, so the page needs
    // both.
    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<VLRFile>("VLRFile");
        VLRPluginClasses::registerClass<VLRFileTransfer>("VLRFileTransfer");
    }
};

TEST_F(VLRFileTransferPageTest, APageDownloadsIntoPersistentWithProgressAndReadsItBack) {
    const std::string body(300000, 'v');
    // The handler refers to body without copying it; body is declared first and so outlives the
    // server.
    test::LoopbackHttpServer server([&](const test::ServedRequest&) {
        test::ServedReply reply;
        reply.body = body;
        return reply;
    });
    // The download calls its success callback many times. Messages with lengthComputable are
    // progress and are only collected; the one without it is the file's entry, and its nativeURL
    // starts the reading. The result is set after that, so it holds all the progress heard before
    // the entry.
    std::string page = R"(<!doctype html>
<html><head><script src="vellora.js"></script><script>
window.result = null;
document.addEventListener('deviceready', function () {
  var progress = [];
  var failed = function (error) { window.result = { failed: error }; };
  vellora.exec(function (answer) {
    if (answer && answer.lengthComputable !== undefined) {
      progress.push(answer);
      return;
    }
    vellora.exec(function (text) {
      window.result = { entry: answer, length: text.length, head: text.slice(0, 3),
                        progress: progress };
    }, failed, 'File', 'readAsText', [answer.nativeURL, 'UTF-8', 0, -1]);
  }, failed, 'FileTransfer', 'download',
     ['SERVER', 'vlrfile://localhost/persistent/page/got.txt', false, 'page-1', null]);
});
</script></head><body></body></html>)";
    page.replace(page.find("SERVER"), 6, server.url("/got.txt"));
    writeFile("www/index.html", page);
    writeConfig(R"(<feature name="File"><param name="ios-package" value="VLRFile"/></feature>)"
                R"(<feature name="FileTransfer"><param name="ios-package" )"
                R"(value="VLRFileTransfer"/></feature>)");

    start();

    const Json result = pageValue("window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    ASSERT_FALSE(result.contains("failed")) << result.dump();
    // The path counts from the root of "persistent". The test never makes the folder "page", so
    // the download has to.
    EXPECT_EQ(result["entry"]["fullPath"], "/page/got.txt");
    EXPECT_EQ(result["entry"]["filesystemName"], "persistent");
    // The text is plain ASCII, so its length in characters equals the number of bytes sent.
    EXPECT_EQ(result["length"], body.size());
    EXPECT_EQ(result["head"], "vvv");
    const Json& progress = result["progress"];
    // Asserted, because the last element is read next. That last message has to report the full
    // 300000 bytes, not some earlier step.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["loaded"], body.size());
    EXPECT_EQ(progress.back()["total"], body.size());
}

}  // namespace
}  // namespace vellora
