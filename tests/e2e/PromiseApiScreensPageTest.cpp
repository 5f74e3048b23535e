// A page written against the promise API reaches the plug-ins that show screens of
// their own: their answers and failures, without anything shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "ScratchFolder.h"
#include "WebKitShellFixture.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Sandbox.h"
#include "platform/system/ApplicationLauncher.h"
#include "plugins/browser-sheet/SafariViewController.h"
#include "plugins/document-viewer/TamberlineDocumentViewer.h"
#include "plugins/file-opener/FileOpener2.h"
#include "plugins/inappbrowser/VLRWKInAppBrowser.h"
#include "plugins/media/StreamingMedia.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

// The page's script makes its calls one after another and sets window.result only at the end, so a
// value other than null means they are all done. settle turns either outcome of a promise into a
// plain object, which keeps one refusal from skipping the calls after it. It writes null for
// undefined because JSON leaves undefined members out. REPORT stands bare in the script and is no
// valid name until the test puts a quoted literal there.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><script src="vellora.js"></script>
<script src="vellora-api.js"></script><script>
window.result = null;
const settle = (promise) => promise.then((value) => ({ ok: value === undefined ? null : value }),
  (e) => ({ name: e.name, code: e.code === undefined ? null : e.code, detail: e.detail }));
document.addEventListener('deviceready', async function () {
  const out = {};
  try {
    out.types = await vellora.pdf.supportedTypes();
    out.canViewPdf = await vellora.pdf.canView('guide.pdf');
    out.canViewText = await vellora.pdf.canView('notes.txt');
    out.viewText = await settle(vellora.pdf.view('notes.txt'));
    out.viewMissing = await settle(vellora.pdf.view('gone.pdf'));
    out.opened = await settle(vellora.opener.open(REPORT, { mimeType: 'application/pdf' }));
    out.openMissing = await settle(vellora.opener.open('/nowhere/report.pdf'));
    out.sheet = await settle(vellora.browserSheet.show('ftp://example.org/'));
    out.media = await settle(vellora.media.playVideo(''));
    out.refused = await new Promise((resolve) => {
      vellora.browser.open('javascript:void 0').addEventListener('loaderror', (e) => resolve(e.message));
    });
  } catch (e) {
    out.failed = String(e);
  }
  window.result = out;
});
</script></head><body></body></html>)";

class PromiseApiScreensPageTest : public test::WebKitShellFixture {
  protected:
    // The names registered here have to match the ios-package values in the test's config, which
    // is how each feature finds its class.
    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<TamberlineDocumentViewer>("TamberlineDocumentViewer");
        VLRPluginClasses::registerClass<FileOpener2>("FileOpener2");
        VLRPluginClasses::registerClass<SafariViewController>("SafariViewController");
        VLRPluginClasses::registerClass<StreamingMedia>("StreamingMedia");
        VLRPluginClasses::registerClass<VLRWKInAppBrowser>("VLRWKInAppBrowser");
    }
    // The opener set by the test holds references to the test body's locals, which are gone by
    // now, so it is dropped before anything else runs.
    void TearDown() override {
        platform::ApplicationLauncher::setFileOpener({});
        platform::BackgroundQueue::shared().waitUntilIdle();
        WebKitShellFixture::TearDown();
    }
};

TEST_F(PromiseApiScreensPageTest, APageHearsTheAnswersAndFailuresOfTheViewerPlugins) {
    fs::create_directories(bundle() / "www");
    test::SimpleDocument(1).write(bundle() / "www" / "guide.pdf");
    writeFile("www/notes.txt", "not a PDF");
    const fs::path documents = platform::Sandbox::current().documents();
    fs::create_directories(documents);
    const fs::path report = documents / "report.pdf";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the page asks for it.
    std::ofstream(report) << "%PDF-1.4\n";
    std::vector<platform::ApplicationLauncher::FileRequest> requests;
    // Takes the place of the real opener: each request is only recorded. done is posted to the
    // main queue, so it runs after this call has returned and not inside it.
    platform::ApplicationLauncher::setFileOpener(
        [&](const platform::ApplicationLauncher::FileRequest& request, std::function<void()> done) {
            requests.push_back(request);
            platform::MainQueue::post(std::move(done));
            return true;
        });
    std::string page = kPage;
    // dump() adds the quotes and escapes, so the six letters become a whole JavaScript string
    // literal whatever characters the path holds.
    page.replace(page.find("REPORT"), 6, Json("file://" + report.string()).dump());
    writeFile("www/index.html", page);
    // The page loads the promise API from its own folder, so the script is copied there from the
    // path the build gives.
    writeFile("www/vellora-api.js", test::ScratchFolder::read(VELLORA_API_JS));
    writeConfig(
        R"(<feature name="DocumentViewer"><param name="ios-package" value="TamberlineDocumentViewer"/></feature>)"
        R"(<feature name="FileOpener2"><param name="ios-package" value="FileOpener2"/></feature>)"
        R"(<feature name="SafariViewController"><param name="ios-package" value="SafariViewController"/></feature>)"
        R"(<feature name="StreamingMedia"><param name="ios-package" value="StreamingMedia"/></feature>)"
        R"(<feature name="InAppBrowser"><param name="ios-package" value="VLRWKInAppBrowser"/></feature>)");

    start();

    const Json result = pageValue("window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    // Only calls made outside settle can end in the page's catch; the dump then shows which
    // answers came before the failure.
    ASSERT_FALSE(result.contains("failed")) << result.dump();
    EXPECT_EQ(result["types"], Json::array({"application/pdf"}));
    EXPECT_EQ(result["canViewPdf"], true);
    // The plug-in gives a text file no answer at all; the promises still settle.
    EXPECT_EQ(result["canViewText"], false);
    // canView turns the missing answer into false, while view turns it into a rejection with a
    // text of its own.
    EXPECT_EQ(result["viewText"]["name"], "VelloraError");
    EXPECT_EQ(result["viewText"]["detail"], "the file is not a PDF the viewer can open");
    EXPECT_EQ(result["viewMissing"]["code"], 2);
    // The whole object is compared: a rejection would carry name, code and detail in place of ok.
    EXPECT_EQ(result["opened"], (Json{{"ok", nullptr}}));
    // One request for two open calls: the missing file was refused before it reached the opener.
    // The count is asserted because the next line reads the first element.
    ASSERT_EQ(requests.size(), 1u);
    // The page sent a file URL, so the files are compared by identity and not by the spelling of
    // their paths.
    EXPECT_TRUE(fs::equivalent(requests[0].file, report));
    EXPECT_EQ(result["openMissing"]["detail"],
              (Json{{"status", "9"}, {"message", "File does not exist"}}));
    EXPECT_EQ(result["sheet"]["detail"], "url must start with http or https");
    EXPECT_EQ(result["media"]["detail"], "The media URL is not valid.");
    // The browser reports its refusal through a loaderror event and not a rejection, so the page
    // wraps it in a promise. Without that event the script would wait there and window.result
    // would stay null.
    EXPECT_EQ(result["refused"], "URL not allowed");
}

}  // namespace
}  // namespace vellora
