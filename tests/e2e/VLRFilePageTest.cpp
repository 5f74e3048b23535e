// The file plug-in as a page uses it: hostile spellings of a path sent through the real
// bridge from a real WebKit page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "WebKitShellFixture.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/file/VLRFile.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

class VLRFilePageTest : public test::WebKitShellFixture {
  protected:
    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<VLRFile>("VLRFile");
    }
};

// Each call answers with [ok, message]; the page collects them in order.
TEST_F(VLRFilePageTest, APageCannotRemoveARootOrReachOutsideTheSandbox) {
    const fs::path documents = platform::Sandbox::current().documents();
    fs::create_directories(documents);
    std::ofstream(documents / "keep.txt") << "kept";
    const fs::path outside = bundle().parent_path() / "outside.txt";
    std::ofstream(outside) << "not the application's";
    writeConfig(R"(<feature name="File"><param name="ios-package" value="VLRFile"/></feature>)");
    std::string html = R"(<!doctype html><html><head><script src="vellora.js"></script>
<script>
function call(action, args) {
  return new Promise(resolve => vellora.exec(m => resolve([true, m]), m => resolve([false, m]),
                                             'File', action, args));
}
document.addEventListener('deviceready', async () => {
  const answers = [];
  for (const url of ['vlrfile://localhost/persistent//', 'vlrfile://localhost/persistent/%2F',
                     'vlrfile://localhost/persistent/x/..', 'vlrfile://localhost/persistent/.']) {
    answers.push(await call('removeRecursively', [url]));
  }
  answers.push(await call('readAsText', ['vlrfile://localhost/root' + OUTSIDE, 'UTF-8', 0, -1]));
  answers.push(await call('readAsText', ['vlrfile://localhost/persistent/keep.txt', 'UTF-8', 0, -1]));
  window.answers = answers;
});
</script></head><body></body></html>)";
    // The outside path goes in as a script literal.
    html.replace(html.find("OUTSIDE"), 7, Json(outside.string()).dump());
    writeFile("www/index.html", html);
    start();
    const Json answers = pageValue("window.answers || null");
    ASSERT_TRUE(answers.is_array()) << answers.dump();
    ASSERT_EQ(answers.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(answers[i], Json::array({false, 6})) << i;
    }
    EXPECT_EQ(answers[4], Json::array({false, 2}));
    EXPECT_EQ(answers[5], Json::array({true, "kept"}));
    EXPECT_TRUE(fs::exists(documents / "keep.txt"));
}

}  // namespace
}  // namespace vellora
