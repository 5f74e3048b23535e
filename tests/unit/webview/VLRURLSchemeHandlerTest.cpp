/*
 * Checks what the scheme handler answers for application URLs: files from the www folder, the
 * start page for routes, media, files named by absolute path, and requests that a plug-in takes
 * over. The fixture writes a small www folder, loads a controller with the scheme app and gives it
 * to a handler. Tests call the handler directly through load and read status, headers and bytes
 * from the task, without a page being loaded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ShellFixture.h"
#include "platform/foundation/Sandbox.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewConfiguration.h"
#include "shell/VLRSchemeTaskOverride.h"
#include "webview/VLRURLSchemeHandler.h"

namespace vellora {
namespace {

using platform::URLSchemeTask;

class TakesStyleSheets : public VLRPlugin, public VLRSchemeTaskOverride {
  public:
    // Returning true claims the task, and the handler then adds nothing to it. A claimed task
    // needs its response first, then data, then the finish, the order WebKit demands of scheme
    // tasks.
    bool overrideSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override {
        if (task->request().url.pathExtension() != "css") {
            return false;
        }
        task->didReceiveResponse(platform::URLSchemeResponse{200, {}, "text/css", std::nullopt});
        task->didReceiveData(Bytes{'b', '{', '}'});
        task->didFinish();
        return true;
    }
    void stopSchemeTask(const std::shared_ptr<URLSchemeTask>&) override { ++stops; }
    int stops = 0;
};

class VLRURLSchemeHandlerTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        writeFile("www/index.html", "<html>start</html>");
        writeFile("www/img/logo.png", "PNG!");
        writeFile("www/clip.MP4", "0123456789");
        writeFile("www/data.unknownext", "?");
        controller = loadController();
        controller->setAppScheme("app");
        handler = std::make_shared<VLRURLSchemeHandler>(controller);
        // The factory is set for the whole process and must be in place before create; TearDown
        // clears it for later tests.
        platform::WebView::setBackendFactory(platform::WebView::scriptedBackendFactory());
        webView = platform::WebView::create({}, platform::WebViewConfiguration{});
        ASSERT_NE(webView, nullptr);
    }
    void TearDown() override {
        platform::WebView::setBackendFactory({});
        ShellFixture::TearDown();
    }

    std::shared_ptr<URLSchemeTask> load(const std::string& url) {
        // The completion is empty because the handler has answered by the time startURLSchemeTask
        // returns for these requests, so the tests can read the task at once.
        auto task = std::make_shared<URLSchemeTask>(
            platform::URLRequest(*platform::URL::URLWithString(url)), URLSchemeTask::Completion{});
        handler->startURLSchemeTask(*webView, task);
        return task;
    }

    static std::string body(const URLSchemeTask& task) {
        const Bytes bytes = task.receivedBytes();
        return {bytes.begin(), bytes.end()};
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<VLRURLSchemeHandler> handler;
    std::shared_ptr<platform::WebView> webView;
};

// A path without extension gets the start page at any depth, while a missing file with one gets
// 404. The MIME type follows the extension even then: missing.css is answered as text/css with no
// body. The encoded dots in %2E%2E do not lead out of www to config.xml, and a foreign scheme gets
// 404 although www has an index.html.
TEST_F(VLRURLSchemeHandlerTest, AnswersFromTheWwwFolderWithTheStartPageForPathsWithoutExtension) {
    const struct {
        const char* url;
        int status;
        const char* mimeType;
        const char* body;
    } cases[] = {
        {"app://localhost/", 200, "text/html", "<html>start</html>"},
        {"app://localhost", 200, "text/html", "<html>start</html>"},
        {"app://localhost/settings", 200, "text/html", "<html>start</html>"},
        {"app://localhost/deep/route/page", 200, "text/html", "<html>start</html>"},
        {"app://localhost/img/logo.png", 200, "image/png", "PNG!"},
        {"app://localhost/missing.css", 404, "text/css", ""},
        {"app://localhost/data.unknownext", 200, "application/octet-stream", "?"},
        {"app://localhost/%2E%2E/config.xml", 404, "application/xml", ""},
        {"other://localhost/index.html", 404, "text/html", ""},
    };
    for (const auto& c : cases) {
        const auto task = load(c.url);
        ASSERT_EQ(task->state(), URLSchemeTask::State::Finished) << c.url;
        EXPECT_EQ(task->response()->statusCode, c.status) << c.url;
        EXPECT_EQ(task->response()->headers,
                  (std::map<std::string, std::string>{{"Content-Type", c.mimeType},
                                                      {"Cache-Control", "no-cache"}}))
            << c.url;
        EXPECT_EQ(body(*task), c.body) << c.url;
    }
}

// A start page with a query or fragment was joined whole as a file name, so the root
// and every route without extension answered 404.
TEST_F(VLRURLSchemeHandlerTest, AStartPageWithQueryOrFragmentServesItsFile) {
    writeFile("www/app.html", "<html>app</html>");
    for (const char* startPage :
         {"index.html?mode=x#top", "index.html#top", "index.html?a=%5B1%5D", "app.html?x"}) {
        SCOPED_TRACE(startPage);
        controller->setStartPage(startPage);
        const std::string expected = std::string(startPage).starts_with("app.html")
                                         ? "<html>app</html>"
                                         : "<html>start</html>";
        for (const char* url : {"app://localhost/", "app://localhost/route/page"}) {
            const auto task = load(url);
            ASSERT_EQ(task->state(), URLSchemeTask::State::Finished) << url;
            EXPECT_EQ(task->response()->statusCode, 200) << url;
            EXPECT_EQ(body(*task), expected) << url;
        }
    }
}

TEST_F(VLRURLSchemeHandlerTest, MediaGetsAPlainResponseWithItsExactLength) {
    // The upper-case extension must still give video/mp4. The file holds ten bytes, and the length
    // is stated in the response while the header map stays empty, unlike for other files.
    const auto task = load("app://localhost/clip.MP4");
    ASSERT_EQ(task->state(), URLSchemeTask::State::Finished);
    EXPECT_EQ(task->response()->statusCode, 200);
    EXPECT_TRUE(task->response()->headers.empty());
    EXPECT_EQ(task->response()->mimeType, "video/mp4");
    EXPECT_EQ(task->response()->expectedContentLength, 10u);
    EXPECT_EQ(body(*task), "0123456789");
}

TEST_F(VLRURLSchemeHandlerTest, AppFilesAreServedOnlyFromTheSandboxAndTheBundle) {
    const auto documents = platform::Sandbox::current().documents();
    std::filesystem::create_directories(documents);
    std::ofstream(documents / "note.txt") << "mine";
    // The absolute path follows the _app_file_ marker directly. The temporary stream above closes
    // at the end of its statement, so the text is on disk before this request.
    const auto own = load("app://localhost/_app_file_" + (documents / "note.txt").string());
    EXPECT_EQ(own->response()->statusCode, 200);
    EXPECT_EQ(body(*own), "mine");

    const auto foreign = load("app://localhost/_app_file_/etc/hostname");
    EXPECT_EQ(foreign->response()->statusCode, 404);
    EXPECT_EQ(body(*foreign), "");
}

TEST_F(VLRURLSchemeHandlerTest, PluginsMayAnswerRequestsThemselvesAndHearTheirStop) {
    auto plugin = std::make_shared<TakesStyleSheets>();
    controller->registerPluginWithPluginName(plugin, "Styles");
    // The www folder has no such file and would give 404, so status 200 can come just from the
    // plug-in.
    const auto css = load("app://localhost/missing.css");
    EXPECT_EQ(css->response()->statusCode, 200);
    EXPECT_EQ(body(*css), "b{}");
    // The stop reaches the plug-in even though it has already finished the task.
    handler->stopURLSchemeTask(*webView, css);
    EXPECT_EQ(plugin->stops, 1);

    const auto page = load("app://localhost/");
    EXPECT_EQ(body(*page), "<html>start</html>") << "declined requests are answered from www";
}

}  // namespace
}  // namespace vellora
