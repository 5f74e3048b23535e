/*
 * Drives the asset handler through a scripted web view and checks status, headers and body of its
 * answers against real files on disk. The fixture builds a small folder tree for each test, with a
 * file and a link leading outside the served folder, and each request goes through one helper that
 * starts a scheme task and expects it to be finished on return. Tests then read the response and
 * received bytes from that task. The same helper also accepts the built-in handler, so that both
 * can be compared on identical content. The web view backend factory is set through a static call,
 * so it is replaced before the view is created and reset after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ShellFixture.h"
#include "platform/foundation/Sandbox.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewConfiguration.h"
#include "webview/KSTAssetHandler.h"
#include "webview/VLRURLSchemeHandler.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::URLSchemeTask;
using Headers = std::map<std::string, std::string>;

class KSTAssetHandlerTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The served folder sits beside the bundle, so their common parent is outside it and can
        // hold the file that must stay unreachable.
        served = bundle().parent_path() / "served";
        write(served / "index.html", "<html>snapshot</html>");
        write(served / "style.css", "b{}");
        write(served / "clip.mp4", "0123456789");
        write(served / "empty.mp3", "");
        // The extension in the name matters: extensionless routes such as /deep/route/page get the
        // index page with 200, while this directory has to give 404.
        fs::create_directories(served / "folder.zzq");
        write(served.parent_path() / "outside.txt", "secret");
        // The link points at the parent of the served folder, so up/outside.txt names an existing
        // file without any ".." in the path.
        fs::create_symlink(served.parent_path(), served / "up");
        handler = std::make_shared<KSTAssetHandler>(served, "kestu");
        platform::WebView::setBackendFactory(platform::WebView::scriptedBackendFactory());
        webView = platform::WebView::create({}, platform::WebViewConfiguration{});
        // A fatal failure here makes the test body be skipped, so load() can dereference the view
        // without a check.
        ASSERT_NE(webView, nullptr);
    }
    void TearDown() override {
        platform::WebView::setBackendFactory({});
        ShellFixture::TearDown();
    }

    static void write(const fs::path& file, const std::string& content) {
        fs::create_directories(file.parent_path());
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a request can read it. Binary mode keeps byte counts exact for the range
        // tests.
        std::ofstream(file, std::ios::binary) << content;
    }

    // Takes the handler as a parameter so that another implementation can be driven in the same
    // way. An empty range means that no Range header is set at all. The url must parse, because
    // the result is dereferenced directly.
    std::shared_ptr<URLSchemeTask> load(platform::URLSchemeHandler& with, const std::string& url,
                                        const std::string& range = "") {
        platform::URLRequest request(*platform::URL::URLWithString(url));
        if (!range.empty()) {
            request.headers["Range"] = range;
        }
        auto task =
            std::make_shared<URLSchemeTask>(std::move(request), URLSchemeTask::Completion{});
        with.startURLSchemeTask(*webView, task);
        // The state is checked straight after the start with no waiting, so the handler has to
        // answer synchronously. A 404 or 416 also counts as finished: refusals are ordinary
        // responses, not failed tasks.
        EXPECT_EQ(task->state(), URLSchemeTask::State::Finished) << url;
        return task;
    }
    std::shared_ptr<URLSchemeTask> load(const std::string& url, const std::string& range = "") {
        return load(*handler, url, range);
    }

    static std::string body(const URLSchemeTask& task) {
        // The bytes are held in a local so that both iterators come from the same container.
        const Bytes bytes = task.receivedBytes();
        return {bytes.begin(), bytes.end()};
    }

    fs::path served;
    std::shared_ptr<KSTAssetHandler> handler;
    std::shared_ptr<platform::WebView> webView;
};

TEST_F(KSTAssetHandlerTest, AnswersFilesOfItsFolderAndTheIndexPageForRoutes) {
    // The two fields every whole, non-media answer carries.
    const auto fields = [](const char* type) {
        return Headers{{"Content-Type", type}, {"Cache-Control", "no-cache"}};
    };
    const Headers html = fields("text/html");
    // The expected type follows the extension asked for, even on a 404: missing.css is still
    // text/css. In index.html%00.css the escape decodes to a NUL, at which a C-string file call
    // would stop and open index.html, hence the 404.
    const struct {
        const char* url;
        int status;
        Headers headers;
        const char* body;
    } cases[] = {
        {"kestu://localhost", 200, html, "<html>snapshot</html>"},
        {"kestu://localhost/", 200, html, "<html>snapshot</html>"},
        {"kestu://localhost/deep/route/page", 200, html, "<html>snapshot</html>"},
        {"KESTU://localhost/index.html", 200, html, "<html>snapshot</html>"},
        {"kestu://localhost/style.css?v=2#x", 200, fields("text/css"), "b{}"},
        {"kestu://localhost/missing.css", 404, fields("text/css"), ""},
        // A folder is not a file, whatever its name.
        {"kestu://localhost/folder.zzq", 404, fields("application/octet-stream"), ""},
        // Never outside the folder: decoded "..", doubled and dotted spellings, a link out.
        {"kestu://localhost/%2E%2E/outside.txt", 404, fields("text/plain"), ""},
        {"kestu://localhost/..%2Foutside.txt", 404, fields("text/plain"), ""},
        {"kestu://localhost//./x/../../outside.txt", 404, fields("text/plain"), ""},
        {"kestu://localhost/up/outside.txt", 404, fields("text/plain"), ""},
        {"kestu://localhost/index.html%00.css", 404, fields("text/css"), ""},
        {"other://localhost/index.html", 404, html, ""},
    };
    for (const auto& c : cases) {
        const auto task = load(c.url);
        EXPECT_EQ(task->response()->statusCode, c.status) << c.url;
        // Whole maps are compared, so an additional header fails the case just as a missing one
        // does.
        EXPECT_EQ(task->response()->headers, c.headers) << c.url;
        EXPECT_EQ(body(*task), c.body) << c.url;
    }
}

TEST_F(KSTAssetHandlerTest, MediaIsAnsweredWholeWithItsLengthOrByTheRangeAsked) {
    // The file has 10 bytes, so valid positions are 0 to 9. An end beyond that is clamped (8-100
    // becomes 8-9), and a suffix counts back from the end: -3 starts at 10 - 3 = 7, while -30
    // starts at 0.
    const struct {
        const char* range;
        int status;
        const char* contentRange;  // "" for none
        const char* body;
    } cases[] = {
        {"", 200, "", "0123456789"},
        {"bytes=0-3", 206, "bytes 0-3/10", "0123"},
        {"bytes=5-", 206, "bytes 5-9/10", "56789"},
        {"BYTES=8-100", 206, "bytes 8-9/10", "89"},
        {"bytes=-3", 206, "bytes 7-9/10", "789"},
        {"bytes=-30", 206, "bytes 0-9/10", "0123456789"},
        {"bytes=9-9", 206, "bytes 9-9/10", "9"},
        // Past the end: nothing to send.
        {"bytes=10-", 416, "bytes */10", ""},
        {"bytes=12-20", 416, "bytes */10", ""},
        {"bytes=-0", 416, "bytes */10", ""},
        // Headers that cannot be read, or ask for several parts, get the whole file.
        {"bytes=3-1", 200, "", "0123456789"},
        {"bytes=0-1,4-5", 200, "", "0123456789"},
        {"bytes=x-", 200, "", "0123456789"},
        {"items=0-1", 200, "", "0123456789"},
        {"bytes=99999999999999999999999-", 200, "", "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto task = load("kestu://localhost/clip.mp4", c.range);
        const auto& response = *task->response();
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.mimeType, "video/mp4");
        EXPECT_EQ(body(*task), c.body);
        EXPECT_EQ(response.expectedContentLength, std::string(c.body).size())
            << "the announced length is the body's";
        if (c.status == 200) {
            EXPECT_TRUE(response.headers.empty()) << "a whole media file gets a plain response";
            continue;
        }
        const auto contentRange = response.headers.find("Content-Range");
        // Must be fatal, since the next line dereferences the iterator.
        ASSERT_NE(contentRange, response.headers.end());
        EXPECT_EQ(contentRange->second, c.contentRange);
        EXPECT_EQ(response.headers.at("Content-Type"), "video/mp4");
    }
    const auto empty = load("kestu://localhost/empty.mp3", "bytes=0-");
    EXPECT_EQ(empty->response()->statusCode, 416) << "an empty file has no byte 0";
    // The stylesheet holds "b{}", so starting at byte 1 leaves "{}".
    const auto range = load("kestu://localhost/style.css", "bytes=1-");
    EXPECT_EQ(range->response()->statusCode, 206) << "ranges are not only for media";
    EXPECT_EQ(body(*range), "{}");
}

TEST_F(KSTAssetHandlerTest, TheBuiltInHandlerAnswersRangesTheSameWay) {
    // The content must equal that of the clip written in SetUp, because the two handlers read
    // separate copies and their answers are compared byte for byte.
    writeFile("www/clip.mp4", "0123456789");
    auto controller = loadController();
    controller->setAppScheme("app");
    VLRURLSchemeHandler builtIn(controller);
    // Covers a bounded range, a suffix, a start past the end and a request without the header.
    for (const char* range : {"bytes=2-4", "bytes=-2", "bytes=10-", ""}) {
        SCOPED_TRACE(range);
        const auto ours = load("kestu://localhost/clip.mp4", range);
        const auto theirs = load(builtIn, "app://localhost/clip.mp4", range);
        EXPECT_EQ(theirs->response()->statusCode, ours->response()->statusCode);
        EXPECT_EQ(theirs->response()->headers, ours->response()->headers);
        EXPECT_EQ(body(*theirs), body(*ours));
    }
}

TEST_F(KSTAssetHandlerTest, AppFilesComeOnlyFromWhatTheApplicationMayRead) {
    const auto documents = platform::Sandbox::current().documents();
    write(documents / "note.txt", "mine");
    // The absolute path follows the prefix directly, so its leading slash becomes part of the URL
    // path.
    const auto own = load("kestu://localhost/_app_file_" + (documents / "note.txt").string());
    EXPECT_EQ(own->response()->statusCode, 200);
    EXPECT_EQ(body(*own), "mine");
    // Tries a direct path to a file outside, one that begins in the documents folder and climbs
    // out with "..", and a system file. Each must give 404 with an empty body.
    for (const std::string& url :
         {"kestu://localhost/_app_file_" + (served.parent_path() / "outside.txt").string(),
          "kestu://localhost/_app_file_" + (documents / "../../../served/up/outside.txt").string(),
          std::string("kestu://localhost/_app_file_/etc/hostname")}) {
        const auto task = load(url);
        EXPECT_EQ(task->response()->statusCode, 404) << url;
        EXPECT_EQ(body(*task), "") << url;
    }
}

// A media answer may still be read by the engine after its folder is switched away from
// and even deleted: the answer keeps the bytes it was made from.
TEST_F(KSTAssetHandlerTest, SwitchingTheFolderLeavesAnswersAlreadyMadeWhole) {
    const auto before = load("kestu://localhost/clip.mp4", "bytes=2-");
    const fs::path other = served.parent_path() / "other";
    write(other / "index.html", "<html>other</html>");
    handler->setAssetPath(other);
    EXPECT_EQ(body(*load("kestu://localhost/")), "<html>other</html>");
    // The new folder holds only index.html, so the clip is no longer found even though the old
    // folder still exists at this point.
    EXPECT_EQ(load("kestu://localhost/clip.mp4")->response()->statusCode, 404);
    // Symbolic links are removed, not followed, so deleting the tree drops "up" itself and leaves
    // the parent folder intact.
    fs::remove_all(served);
    EXPECT_EQ(body(*before), "23456789");

    handler->setAssetPath("");
    EXPECT_EQ(load("kestu://localhost/")->response()->statusCode, 404)
        << "no folder serves nothing, not the file system's root";
}

}  // namespace
}  // namespace vellora
