/*
 * Drives the HTTP plug-in from script in a WebKit page against a loopback server. The fixture
 * registers the plug-in class, the test writes the page and the feature entry, and start()
 * launches them. The page posts on deviceready and leaves the answer in window.result, where the
 * test picks it up.
 */
#include <gtest/gtest.h>

#include <string>

#include "LoopbackHttpServer.h"
#include "WebKitShellFixture.h"
#include "plugins/http/VelloraHttpPlugin.h"

namespace vellora {
namespace {

class VLRHttpPageTest : public test::WebKitShellFixture {
  protected:
    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<VelloraHttpPlugin>("VelloraHttpPlugin");
    }
};

TEST_F(VLRHttpPageTest, PageRequestsFromALocalServerAndGetsTheResponseDictionary) {
    test::LoopbackHttpServer server([](const test::ServedRequest& request) {
        test::ServedReply reply;
        reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        reply.body = R"({"method":")" + request.method + R"(","sent":")" + request.body + R"("})";
        return reply;
    });
    std::string page = R"(<!doctype html>
<html><head><script src="vellora.js"></script><script>
window.result = null;
document.addEventListener('deviceready', function () {
  vellora.exec(function (response) { window.result = response; },
               function (error) { window.result = { failed: error }; },
               'Http', 'post',
               ['URL', { greeting: 'hi' }, 'urlencoded', { 'X-From': 'page' }, 0, 10, true, 'json', 'page-1']);
});
</script></head><body></body></html>)";
    // Only the three letters are swapped, so the quotes around them stay and the address becomes a
    // script string. The server's address is known only at run time.
    page.replace(page.find("URL"), 3, server.url("/echo"));
    writeFile("www/index.html", page);
    writeConfig(R"(<feature name="Http"><param name="ios-package" value="VelloraHttpPlugin"/>)"
                R"(</feature>)");

    start();

    const Json result = pageValue("window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_FALSE(result.contains("failed")) << result.dump();
    EXPECT_EQ(result["status"], 200);
    EXPECT_EQ(result["url"], server.url("/echo"));
    EXPECT_EQ(result["headers"]["content-type"], "application/json; charset=utf-8");
    // The map { greeting: 'hi' } arrives as greeting=hi because of 'urlencoded', and the server's
    // JSON comes back as text, not as a parsed object.
    EXPECT_EQ(result["data"], R"({"method":"POST","sent":"greeting=hi"})");
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].header("X-From"), "page");
}

}  // namespace
}  // namespace vellora
