// The simulated keyboard and the file opener as a page in the real window uses them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WebKitShellFixture.h"
#include "WidgetPicture.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Sandbox.h"
#include "platform/system/ApplicationLauncher.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkWindowMirror.h"
#include "plugins/file-opener/FileOpener2.h"
#include "plugins/keyboard/VLRKestuKeyboard.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::GtkPresenter;
using platform::Keyboard;

// Two pages run in the shell's real window. One focuses and then blurs a text field while the test
// checks the page's keyboard calls, the web view's height and the painted pixels; the other asks
// for a PDF to be opened, and the test inspects the request that reaches the launcher. Each page
// leaves its findings on its window object, where the test reads them with pageValue. The plug-in
// classes and the configuration have to be in place before start(), and the page has to be written
// before it too.
constexpr const char* kFeatures =
    R"(<feature name="Keyboard"><param name="ios-package" value="VLRKestuKeyboard" onload="true"/>)"
    R"(</feature><feature name="FileOpener2"><param name="ios-package" value="FileOpener2"/>)"
    R"(</feature>)";

class KeyboardPageTest : public test::PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        VLRPluginClasses::registerClass<VLRKestuKeyboard>("VLRKestuKeyboard");
        VLRPluginClasses::registerClass<FileOpener2>("FileOpener2");
        writeConfig(kFeatures);
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(GtkPresenter::shared().start());
    }

    void TearDown() override {
        // The opener set by the PDF test captures that test's locals by reference, and they are
        // gone by now, so it is dropped before anything else is torn down.
        platform::ApplicationLauncher::setFileOpener({});
        PageFixture::TearDown();
        GtkPresenter::shared().stop();
    }

    // Whether the page has heard this keyboard call.
    bool heard(const std::string& call) {
        // The expression gives true or null, also while the page has no list yet. indexOf compares
        // whole entries, so "show 291" is not satisfied by "showing 291"; dump() turns the call
        // into a quoted script string.
        const Json answer = pageValue("window.heard && window.heard.indexOf(" + Json(call).dump() +
                                      ") >= 0 || null");
        return answer == Json(true);
    }
};

TEST_F(KeyboardPageTest, AFocusedTextFieldBringsUpTheKeyboardAndThePageHearsItsHeight) {
    writeFile("www/index.html", page(R"(window.heard = [];
window.Keyboard = {
  fireOnShowing: function (h) { heard.push('showing ' + h); },
  fireOnShow: function (h) { heard.push('show ' + h); },
  fireOnHiding: function () { heard.push('hiding'); },
  fireOnHide: function () { heard.push('hide'); },
  fireOnResize: function (p) { heard.push('resize ' + p); }
};)",
                                     R"(<div style="background:#2a7;height:100vh;padding:80px 20px">
<input id="field" type="text" value="Typed here" style="font-size:24px;width:300px"></div>)"));
    start();
    showInWindow();
    ASSERT_EQ(readyLocation().rfind("file://", 0), 0u);
    // The mirror is dereferenced further down without a null check, so the test goes on only once
    // it exists.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return GtkPresenter::shared().mirrorFor(*window) != nullptr; }));
    const auto webView = engine->webKitView();
    // Taken before the field has focus: both the shortened height and the restored one are
    // measured against it.
    const double fullHeight = webView->frame().height();

    runInPage("document.getElementById('field').focus()");
    ASSERT_TRUE(heard("show 291")) << "the keys' height, the accessory bar hidden";
    EXPECT_TRUE(heard("showing 291"));
    EXPECT_TRUE(Keyboard::shared().isVisible());
    ASSERT_NE(Keyboard::shared().view(), nullptr);
    EXPECT_EQ(Keyboard::shared().view()->window(), window);
    // The height is polled because it may settle after the page has heard the event. A view 844
    // high, for example, would have to reach exactly 553.
    EXPECT_TRUE(platform::RunLoop::runUntil([&] {
        return webView->frame().height() == fullHeight - 291;
    })) << "the native mode shortens the web view: "
        << webView->frame().height();

    // Two waits in this order: first the page's own painting, then two frames of the window, so
    // that the picture shows both the shortened page and the keys.
    bool pagePainted = false;
    webView->whenPainted([&](bool) { pagePainted = true; });
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return pagePainted; }, test::kPagePatience));
    bool painted = false;
    GtkPresenter::shared().afterFrames(*window, 2, [&](bool) { painted = true; });
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return painted; }));
    auto* mirror = GtkPresenter::shared().mirrorFor(*window);
    const test::WidgetPicture picture(mirror->screenWidget());
    // Only when the variable is set is a second picture written, into the folder it names; the
    // pixel checks below use the one already taken.
    if (const char* keep = std::getenv("VELLORA_TEST_PICTURES")) {
        // The presenter's own picture draws the page too.
        std::string error;
        EXPECT_TRUE(GtkPresenter::shared().writeScreenshot(
            *window, fs::path(keep) / "keyboard-up.png", &error))
            << error;
    }
    // Between two keys of the top row: the keyboard's light grey, not the page's green.
    const std::uint32_t gap = picture.pixel(2, 844 - 291 + 2);
    // The page's #2a7 has red 34 and blue 119, far outside both tolerances, so page showing at row
    // 555 would fail. The shift leaves red alone only while the bits above it are zero.
    EXPECT_NEAR(static_cast<int>(gap >> 16), 209, 3);
    EXPECT_NEAR(static_cast<int>(gap & 0xFF), 217, 3);

    runInPage("document.getElementById('field').blur()");
    ASSERT_TRUE(heard("hide"));
    EXPECT_TRUE(heard("hiding"));
    EXPECT_TRUE(
        platform::RunLoop::runUntil([&] { return webView->frame().height() == fullHeight; }));
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(KeyboardPageTest, TheFileOpenerHandsAPdfToAnotherApplication) {
    const fs::path documents = platform::Sandbox::current().documents();
    fs::create_directories(documents);
    const fs::path pdf = documents / "report 1.pdf";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the page asks for it.
    std::ofstream(pdf)
        << "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    std::vector<platform::ApplicationLauncher::FileRequest> requests;
    // The completion is posted to the main queue, so it runs after the opener has returned and not
    // inside its call.
    platform::ApplicationLauncher::setFileOpener(
        [&](const platform::ApplicationLauncher::FileRequest& request, std::function<void()> done) {
            requests.push_back(request);
            platform::MainQueue::post(std::move(done));
            return true;
        });
    std::string script = R"(document.addEventListener('deviceready', function () {
  vellora.exec(function (m) { window.answer = ['ok', m]; },
               function (m) { window.answer = ['error', m]; },
               'FileOpener2', 'open', [PATH, 'application/pdf']);
});)";
    // dump() adds the quotes, which is why the placeholder stands unquoted in the script. The
    // space in the file's name goes into the address unescaped.
    script.replace(script.find("PATH"), 4, Json("file://" + pdf.string()).dump());
    writeFile("www/index.html", page(script));
    start();
    showInWindow();
    const Json answer = pageValue("window.answer || null");
    EXPECT_EQ(answer, Json::array({"ok", ""}));
    ASSERT_EQ(requests.size(), 1u);
    // Compares the files themselves, so a different spelling of the same path still passes.
    EXPECT_TRUE(fs::equivalent(requests[0].file, pdf));
    EXPECT_EQ(requests[0].contentType, "application/pdf");
    EXPECT_FALSE(requests[0].chooseApplication);
}

}  // namespace
}  // namespace vellora
