/*
 * Calls the document viewer plugin the way a web page would and checks the replies and the viewer
 * that is shown. The fixture puts a shell controller in a window, connects the plugin to it and
 * gives a command its own callback id, under which the delegate collects the replies. A successful
 * viewDocument answers twice or more on one id: once when the viewer opens, once for a handled
 * link, and last when it closes, which ends the callback. Presenting and dismissing take time, so
 * tests let the main loop settle before they look at the screen or open the next viewer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "EncryptedPdf.h"
#include "LogCapture.h"
#include "PdfBuilder.h"
#include "RecordingCommandDelegate.h"
#include "ShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/system/SystemServices.h"
#include "platform/ui/Window.h"
#include "plugins/document-viewer/TamberlineDocumentViewer.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/document-viewer/screens/TDVReaderMainToolbar.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using test::LogCapture;
using test::PdfBuilder;
using test::SimpleDocument;
using S = VLRCommandStatus;

// Keeps every reply in order, with its callback id.
class Delegate : public test::RecordingCommandDelegate {
  public:
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        all.emplace_back(std::string(callbackId), result);
        // The base class still gets the reply, so what it offers to other tests works here too.
        RecordingCommandDelegate::sendPluginResult(result, callbackId);
    }
    // Returns copies in the order of arrival, or an empty list for an unknown id. Callers check
    // the size before they index it.
    std::vector<VLRPluginResult> repliesTo(const std::string& id) const {
        std::vector<VLRPluginResult> list;
        for (const auto& [callback, result] : all) {
            if (callback == id) {
                list.push_back(result);
            }
        }
        return list;
    }
    // One list for all callbacks, so a test can also show that nothing at all was sent, whatever
    // the id.
    std::vector<std::pair<std::string, VLRPluginResult>> all;
};

// Owns the window, the controller presenting the viewer and the plugin under test. The controller
// is shown first because the plugin presents on top of it.
class TamberlineDocumentViewerTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        platform::Timer::setTimeScale(0.1);
        // The desktop services are fixed as absent, so the results do not depend on what the
        // machine has installed.
        platform::SystemServices::setCanSendMailForTesting(false);
        platform::SystemServices::setCanPrintForTesting(false);
        platform::SystemServices::setCanExportPdfForTesting(false);
        controller = loadController();
        window = std::make_shared<platform::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        // Relative addresses are resolved against this page: "guide.pdf" means the file of that
        // name in the www folder.
        engineOf(controller).currentURL = platform::URL::fileURLWithPath(www() / "index.html");
        plugin = std::make_shared<TamberlineDocumentViewer>();
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->setWebViewEngine(controller->webViewEngine());
        fs::create_directories(documents());
    }

    void TearDown() override {
        // The thumbnail queues and cache are shared by the whole process. Their work has to
        // finish, and the main loop to take a turn for what it may have posted, before the cache
        // is emptied; otherwise late results could reach the next test.
        auto& queue = ReaderThumbQueue::sharedInstance();
        queue.loadQueue().waitUntilAllOperationsAreFinished();
        queue.workQueue().waitUntilAllOperationsAreFinished();
        platform::RunLoop::runOneTurn(false);
        ReaderThumbCache::sharedInstance().removeAllObjects();
        plugin.reset();
        window.reset();
        controller.reset();
        // An empty value takes the override away again, so other tests do not inherit the fixed
        // answers.
        platform::SystemServices::setCanSendMailForTesting(std::nullopt);
        platform::SystemServices::setCanPrintForTesting(std::nullopt);
        platform::SystemServices::setCanExportPdfForTesting(std::nullopt);
        ShellFixture::TearDown();
    }

    fs::path www() const { return bundle() / "www"; }
    static fs::path documents() { return platform::Sandbox::current().documents(); }

    // Page 1 links over all of it to page 3.
    static fs::path writeLinkedPdf(const fs::path& path, int pages = 4) {
        // The document needs at least three pages, as the link on page 1 refers to page 3.
        SimpleDocument pdf(pages);
        pdf.addPageEntries(1,
                           "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 612 792] "
                           "/Dest [" +
                               PdfBuilder::ref(pdf.page(3)) + " /Fit] >>]");
        return pdf.write(path);
    }

    // The id is new for each call, "Viewer1", "Viewer2" and so on, so replies to different
    // commands cannot be mixed up. The expectation says that the plugin knows the action, not that
    // it succeeded.
    std::string send(const std::string& action, Json arguments = Json::array()) {
        const std::string id = "Viewer" + std::to_string(++calls);
        EXPECT_TRUE(plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), id, "DocumentViewer", action)));
        return id;
    }

    // The one reply a call got.
    VLRPluginResult call(const std::string& action, Json arguments = Json::array()) {
        const std::string id = send(action, std::move(arguments));
        // The main loop does not run between sending and this line, so the reply must have been
        // sent before the action returned.
        const auto replies = delegate->repliesTo(id);
        EXPECT_EQ(replies.size(), 1U) << action << " answered once";
        // Falls back to a default result because reading the front of an empty list is undefined.
        // The failed expectation above has already reported the problem.
        return replies.empty() ? VLRPluginResult() : replies.front();
    }

    // Runs the main loop past a tap's recognition and until no presentation or dismissal
    // is under way and a viewer on screen shows its page.
    void settle() {
        // First lets a fixed time pass, scaled like other timers, so that a tap just sent is
        // recognised and can start something. Checking for a transition at once would find none
        // and return too early.
        bool fired = false;
        platform::Timer marker(std::chrono::milliseconds(1000), false, [&] { fired = true; });
        ASSERT_TRUE(platform::RunLoop::runUntil([&] { return fired; }));
        ASSERT_TRUE(platform::RunLoop::runUntil([&] {
            if (controller->isTransitioning()) {
                return false;
            }
            const auto viewer = plugin->readerViewController();
            // There is nothing to wait for without a viewer, or with one that is not the presented
            // controller. Otherwise the viewer must have reached a page, since its number is 0
            // before that.
            return !viewer || controller->presentedViewController() != viewer ||
                   viewer->currentPage() > 0;
        }));
    }

    // Opens the document and waits until the viewer shows its page.
    std::string openViewer(Json arguments) {
        // The plugin expects its dictionary as the first element of an argument list, so it is
        // wrapped here.
        const std::string id = send("viewDocument", Json::array({std::move(arguments)}));
        settle();
        EXPECT_TRUE(plugin->readerViewController());
        return id;
    }

    platform::Point middle() const {
        const auto bounds = window->bounds();
        return platform::Point{bounds.width() / 2, bounds.height() / 2};
    }

    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TamberlineDocumentViewer> plugin;
    int calls = 0;
};

// The body of most replies. From viewDocument, 1 means shown and 0 closed; from canViewDocument, 1
// means yes and 0 no. A handled link is reported with 2 and further fields.
Json status(int value) {
    return Json{{"status", value}};
}

TEST_F(TamberlineDocumentViewerTest, SupportInfoListsOnlyPdf) {
    const auto reply = call("getSupportInfo");
    EXPECT_EQ(reply.status(), S::OK);
    EXPECT_EQ(reply.message(), (Json{{"supported", {"application/pdf"}}}));
}

// There are three outcomes: status 1 for a readable PDF, status 0 for a wrong type or a file that
// is missing or out of bounds, and no result for a readable file that is no PDF. The type is
// compared with its case, so "application/PDF" gives 0.
TEST_F(TamberlineDocumentViewerTest, CanViewDocumentAnswersByTypeFileAndContent) {
    SimpleDocument(2).write(www() / "guide.pdf");
    SimpleDocument(2).write(documents() / "saved file.pdf");
    std::ofstream(documents() / "notes.pdf") << "plain text, no PDF here";
    // Lies next to the bundle. From www/index.html, "../../outside.pdf" leads exactly here, so the
    // refusal comes from the place and not from a missing file.
    const auto outside = bundle().parent_path() / "outside.pdf";
    SimpleDocument(1).write(outside);
    // The link itself is in the documents folder, where reading is allowed, but its target is not.
    fs::create_symlink(outside, documents() / "link.pdf");
    const std::string pdf = "application/pdf";
    // The name contains a space, so this row also covers the way from a path to a URL and back.
    const std::string savedURL =
        platform::URL::fileURLWithPath(documents() / "saved file.pdf").absoluteString();
    struct Case {
        Json arguments;
        S status;
        Json message;
    } const cases[] = {
        {{{"url", "guide.pdf"}, {"contentType", pdf}}, S::OK, status(1)},
        {{{"url", savedURL}, {"contentType", pdf}}, S::OK, status(1)},
        {{{"url", "guide.pdf"}, {"contentType", "application/PDF"}}, S::OK, status(0)},
        {{{"url", "guide.pdf"}}, S::OK, status(0)},
        {{{"url", ""}, {"contentType", pdf}}, S::OK, status(0)},
        {{{"url", 7}, {"contentType", pdf}}, S::OK, status(0)},
        {{{"url", "missing.pdf"}, {"contentType", pdf}}, S::OK, status(0)},
        // Only what the application may read: not beside its bundle, not through a link.
        {{{"url", "../../outside.pdf"}, {"contentType", pdf}}, S::OK, status(0)},
        {{{"url", "..%2F..%2Foutside.pdf"}, {"contentType", pdf}}, S::OK, status(0)},
        {{{"url", platform::URL::fileURLWithPath(outside).absoluteString()}, {"contentType", pdf}},
         S::OK,
         status(0)},
        {{{"url", platform::URL::fileURLWithPath(documents() / "link.pdf").absoluteString()},
          {"contentType", pdf}},
         S::OK,
         status(0)},
        {{{"url", platform::URL::fileURLWithPath(documents() / "notes.pdf").absoluteString()},
          {"contentType", pdf}},
         S::NoResult,
         Json()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        const auto reply = call("canViewDocument", Json::array({c.arguments}));
        EXPECT_EQ(reply.status(), c.status);
        EXPECT_EQ(reply.message(), c.message);
        EXPECT_FALSE(reply.keepCallback());
    }
    // An argument that is no dictionary, and no argument at all, get a plain 0 as well and not an
    // error.
    EXPECT_EQ(call("canViewDocument", Json::array({"not a dictionary"})).message(), status(0));
    EXPECT_EQ(call("canViewDocument").message(), status(0));
}

// The codes tell the causes apart: 1 for no usable address, 2 for a file that is missing or may
// not be read, 3 for a password problem. A readable file that is not a PDF gets no result instead
// of an error.
TEST_F(TamberlineDocumentViewerTest, ViewDocumentRefusesBadInputWithOneReplyEach) {
    std::ofstream(documents() / "notes.pdf") << "%PDX not really";
    const auto locked = documents() / "locked.pdf";
    // Needs the qpdf program. The locked file is made from an ordinary one written just before,
    // and the result is asserted below before the rows that use it are added.
    const bool haveLocked =
        test::encryptPdfWithQpdf(SimpleDocument(2).write(documents() / "open.pdf"), locked, "pw");
    const auto error = [](int code) { return Json{{"code", code}}; };
    struct Case {
        Json arguments;
        S status;
        Json message;
    };
    std::vector<Case> cases = {
        {Json::object(), S::Error, error(1)},
        {{{"url", ""}}, S::Error, error(1)},
        {{{"url", Json::array({"guide.pdf"})}}, S::Error, error(1)},
        {{{"url", "missing.pdf"}}, S::Error, error(2)},
        {{{"url", "../../../../../../etc/hostname"}}, S::Error, error(2)},
        {{{"url", "file:///etc/hostname"}}, S::Error, error(2)},
        {{{"url", platform::URL::fileURLWithPath(documents() / "notes.pdf").absoluteString()}},
         S::NoResult,
         Json()},
    };
    ASSERT_TRUE(haveLocked) << "qpdf makes the locked file";
    const std::string lockedURL = platform::URL::fileURLWithPath(locked).absoluteString();
    const Json needs = {{"code", 3}, {"message", "The document needs a password."}};
    const Json wrong = {{"code", 3}, {"message", "The password does not open the document."}};
    cases.push_back({{{"url", lockedURL}}, S::Error, needs});
    cases.push_back({{{"url", lockedURL}, {"password", ""}}, S::Error, needs});
    // A password that is not text counts as none, so the message asks for one. "PW" in the next
    // row is text but differs in case from the real one and gets the other message.
    cases.push_back({{{"url", lockedURL}, {"password", 7}}, S::Error, needs});
    cases.push_back({{{"url", lockedURL}, {"password", "PW"}}, S::Error, wrong});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        const auto reply = call("viewDocument", Json::array({c.arguments}));
        EXPECT_EQ(reply.status(), c.status);
        EXPECT_EQ(reply.message(), c.message);
        EXPECT_FALSE(reply.keepCallback());
        // A refusal must not leave a viewer behind. This also keeps the rows independent, since
        // none has to be closed.
        EXPECT_FALSE(plugin->readerViewController());
    }
    EXPECT_EQ(call("viewDocument", Json::array({42})).message(), error(1));
}

TEST_F(TamberlineDocumentViewerTest, ALockedDocumentOpensWithItsPassword) {
    const auto locked = documents() / "locked.pdf";
    ASSERT_TRUE(
        test::encryptPdfWithQpdf(SimpleDocument(3).write(documents() / "open.pdf"), locked, "pw"));
    const std::string id = openViewer(
        {{"url", platform::URL::fileURLWithPath(locked).absoluteString()}, {"password", "pw"}});
    const auto replies = delegate->repliesTo(id);
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].message(), status(1));
    ASSERT_TRUE(plugin->readerViewController());
    EXPECT_EQ(controller->presentedViewController(), plugin->readerViewController());
    // The close command has its own callback, and its 1 means that it was carried out. The
    // viewer's closing is reported separately, under the id that opened it.
    EXPECT_EQ(call("close").message(), status(1));
    // Lets the dismissal finish before the fixture is taken down.
    settle();
}

// The rows build on one another and their order matters. Page 5 is remembered, so 0 and -3, which
// are no valid pages, open at 5 again. The text "2" is read as a number and becomes the new
// remembered page, and the rows after it give nothing usable and stay at 2.
TEST_F(TamberlineDocumentViewerTest, ViewDocumentShowsTheViewerAtTheRequestedPage) {
    SimpleDocument(9).write(www() / "book.pdf");
    struct Case {
        Json page;
        std::int64_t expected;
    } const cases[] = {
        {5, 5}, {0, 5}, {-3, 5}, {"2", 2}, {"abc", 2}, {Json::array({9}), 2}, {nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page.dump());
        LogCapture log;
        Json options = {{"title", "Book"}};
        // The null row stands for options without a page entry, not for a page of null.
        if (!c.page.is_null()) {
            options["page"] = c.page;
        }
        const std::string id = openViewer({{"url", "book.pdf"}, {"options", options}});
        const auto replies = delegate->repliesTo(id);
        ASSERT_EQ(replies.size(), 1U);
        EXPECT_EQ(replies[0].status(), S::OK);
        EXPECT_EQ(replies[0].message(), status(1));
        // The callback has to stay open, because the closing is reported on it later.
        EXPECT_TRUE(replies[0].keepCallback());
        EXPECT_EQ(plugin->tmpCommandCallbackID(), id);
        const auto viewer = plugin->readerViewController();
        ASSERT_TRUE(viewer);
        EXPECT_EQ(controller->presentedViewController(), viewer);
        EXPECT_EQ(viewer->modalTransitionStyle(),
                  platform::ViewController::ModalTransitionStyle::CrossDissolve);
        EXPECT_EQ(viewer->currentPage(), c.expected);
        EXPECT_TRUE(log.contains("[pdfviewer] path: " + (www() / "book.pdf").string()));
        // The options are logged as JSON text, so the expected line is made from the same object
        // that was sent.
        EXPECT_TRUE(log.contains("[pdfviewer] options: " + options.dump()));
        // The page is logged for the row that asks for 5. Rows that merely open at the remembered
        // 5 must not log it.
        EXPECT_EQ(log.contains("[pdfviewer] page: 5"), c.page == 5);

        EXPECT_EQ(call("close").message(), status(1));
        settle();
        EXPECT_FALSE(controller->presentedViewController());
        const auto after = delegate->repliesTo(id);
        ASSERT_EQ(after.size(), 2U);
        // The last reply on this id. It no longer keeps the callback, so nothing may follow it.
        EXPECT_EQ(after[1].message(), status(0));
        EXPECT_FALSE(after[1].keepCallback());
    }
}

// The viewer once built its pages only after its fade-in ended, so every opening waited
// the whole fade before the first tile was even asked for.
TEST_F(TamberlineDocumentViewerTest, TheFirstPageIsBuiltWhileTheViewerFadesIn) {
    SimpleDocument(3).write(www() / "book.pdf");
    // Undoes the fixture's speed-up. At a tenth of the time the fade might end before the loop
    // gets to check it.
    platform::Timer::setTimeScale(1.0);  // the fade takes its full time
    // Sent without the helper that opens a viewer, as that one waits until the fade is over.
    send("viewDocument", Json::array({Json{{"url", "book.pdf"}}}));
    const auto viewer = plugin->readerViewController();
    ASSERT_TRUE(viewer);
    // Stops at whichever comes first, the page or the end of the fade. The expectation after it
    // tells which one it was.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return viewer->currentContentView() || !controller->isTransitioning(); }));
    EXPECT_TRUE(controller->isTransitioning()) << "the page came only after the fade";
    ASSERT_TRUE(viewer->currentContentView());
    EXPECT_EQ(viewer->currentPage(), 1);
    settle();
    EXPECT_EQ(viewer->currentPage(), 1) << "shown once, at its page";
}

// The wrong type is tried at several depths: options that are no dictionary, an autoClose that is
// a boolean and not a dictionary, and an onPause that is the text "true". None of them stops the
// document from opening, nor does a list of handlers that is plain text.
TEST_F(TamberlineDocumentViewerTest, OptionsOfWrongTypesReadAsDefaults) {
    SimpleDocument(3).write(www() / "odd.pdf");
    for (const Json& options : {Json("yes"), Json::array({1}), Json(3.5),
                                Json{{"autoClose", true}, {"bookmarks", 5}, {"title", 9}},
                                Json{{"autoClose", {{"onPause", "true"}}}}}) {
        SCOPED_TRACE(options.dump());
        const std::string id =
            openViewer({{"url", "odd.pdf"}, {"options", options}, {"linkHandlers", "not a list"}});
        EXPECT_EQ(delegate->repliesTo(id).at(0).message(), status(1));
        EXPECT_FALSE(plugin->autoCloseOnPause());
        // The pause shows the effect of the flag as well as its value: the command succeeds, yet
        // the viewer stays.
        EXPECT_EQ(call("appPaused").message(), status(1));
        EXPECT_TRUE(plugin->readerViewController()) << "a pause leaves it open";
        call("close");
        settle();
    }
}

TEST_F(TamberlineDocumentViewerTest, LinkGoesToTheFirstMatchingHandlerOnly) {
    LogCapture log;
    writeLinkedPdf(www() / "links.pdf");
    // The handlers are tried in order for the link "3". The first two are dropped, "^x" does not
    // match, and "\d" does, so the last one is not reached although it would match and close the
    // viewer.
    const Json handlers = Json::array({{{"pattern", "("}},  // does not compile: skipped
                                       {{"pattern", 3}},    // no text: skipped
                                       {{"pattern", "^x"}},
                                       {{"pattern", "\\d"}, {"close", "yes"}},
                                       {{"pattern", "3"}, {"close", true}}});
    const std::string id = openViewer({{"url", "links.pdf"}, {"linkHandlers", handlers}});
    EXPECT_TRUE(log.containsPrefix("[pdfviewer] link handler pattern does not compile: ("));
    platform::Application::shared().simulateTap(middle());
    settle();
    const auto replies = delegate->repliesTo(id);
    // One reply for opening and one for the link. A third would mean that a second handler had run
    // or that the viewer had closed.
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[1].message(), (Json{{"status", 2}, {"linkPattern", "\\d"}, {"link", "3"}}));
    EXPECT_TRUE(replies[1].keepCallback());
    const auto viewer = plugin->readerViewController();
    ASSERT_TRUE(viewer) << "that handler's close was not a boolean";
    EXPECT_EQ(viewer->currentPage(), 1) << "a handled link runs no default action";
}

TEST_F(TamberlineDocumentViewerTest, APageResetClosesTheViewerWithoutAReplyToTheNextPage) {
    writeLinkedPdf(www() / "links.pdf");
    openViewer({{"url", "links.pdf"}});
    // Counts the replies to all ids, so a closing reply sent under any callback would be noticed.
    const std::size_t before = delegate->all.size();
    plugin->onReset();
    settle();
    EXPECT_FALSE(plugin->readerViewController());
    EXPECT_FALSE(controller->presentedViewController());
    EXPECT_EQ(delegate->all.size(), before) << "the callback belonged to the page that went";
    // The next page opens it again as usual.
    const std::string again = openViewer({{"url", "links.pdf"}});
    EXPECT_EQ(delegate->repliesTo(again).front().message(), status(1));
}

// The order matters: the closing reply ends the callback, so the link has to be reported before
// it. The link reply still keeps the callback, and the one after it does not.
TEST_F(TamberlineDocumentViewerTest, HandlerThatClosesReportsTheLinkThenTheClosing) {
    writeLinkedPdf(www() / "links.pdf");
    const std::string id =
        openViewer({{"url", "links.pdf"},
                    {"linkHandlers", Json::array({{{"pattern", "3"}, {"close", true}}})}});
    platform::Application::shared().simulateTap(middle());
    settle();
    const auto replies = delegate->repliesTo(id);
    ASSERT_EQ(replies.size(), 3U);
    EXPECT_EQ(replies[1].message()["status"], 2);
    EXPECT_TRUE(replies[1].keepCallback());
    EXPECT_EQ(replies[2].message(), status(0));
    EXPECT_FALSE(replies[2].keepCallback());
    EXPECT_FALSE(plugin->readerViewController());
    EXPECT_FALSE(controller->presentedViewController());
}

TEST_F(TamberlineDocumentViewerTest, LinkMatchingNoHandlerRunsTheDefaultAction) {
    writeLinkedPdf(www() / "links.pdf");
    const std::string id =
        openViewer({{"url", "links.pdf"}, {"linkHandlers", Json::array({{{"pattern", "^http"}}})}});
    platform::Application::shared().simulateTap(middle());
    settle();
    // The link is not reported to the page when no pattern fits; the reply for opening stays the
    // only one. The viewer itself follows the link to page 3.
    EXPECT_EQ(delegate->repliesTo(id).size(), 1U);
    EXPECT_EQ(plugin->readerViewController()->currentPage(), 3);
}

TEST_F(TamberlineDocumentViewerTest,
       PauseClosesOnlyWhenAskedAndCloseWithoutViewerSendsNothingElse) {
    SimpleDocument(2).write(www() / "p.pdf");
    // No viewer is open, so these three commands must answer themselves and do nothing more. The
    // total of three replies confirms it.
    EXPECT_EQ(call("close").message(), status(1));
    EXPECT_EQ(call("appPaused").message(), status(1));
    EXPECT_EQ(call("appResumed").message(), status(1));
    EXPECT_EQ(delegate->all.size(), 3U);

    const std::string id =
        openViewer({{"url", "p.pdf"}, {"options", {{"autoClose", {{"onPause", true}}}}}});
    EXPECT_TRUE(plugin->autoCloseOnPause());
    // Resuming must leave the viewer open even with the option set. Only the pause that follows
    // closes it.
    EXPECT_EQ(call("appResumed").message(), status(1));
    EXPECT_TRUE(plugin->readerViewController());
    EXPECT_EQ(call("appPaused").message(), status(1));
    settle();
    EXPECT_FALSE(plugin->readerViewController());
    // The option belongs to the viewer that was open and is cleared with it, so it does not carry
    // over to the next document.
    EXPECT_FALSE(plugin->autoCloseOnPause());
    const auto replies = delegate->repliesTo(id);
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[1].message(), status(0));
}

// Opening a second viewer over the first used to leave the first one's callback without
// its closing reply; the first is now closed (and told so) before the second shows.
TEST_F(TamberlineDocumentViewerTest, SecondViewDocumentClosesTheFirstViewerFirst) {
    SimpleDocument(2).write(www() / "a.pdf");
    SimpleDocument(3).write(www() / "b.pdf");
    const std::string first = openViewer({{"url", "a.pdf"}});
    const auto firstViewer = plugin->readerViewController();
    // Sent while the first viewer is still on screen, with no close command in between.
    const std::string second = openViewer({{"url", "b.pdf"}});
    const auto firstReplies = delegate->repliesTo(first);
    ASSERT_EQ(firstReplies.size(), 2U);
    EXPECT_EQ(firstReplies[1].message(), status(0));
    // The second callback has its opening reply and nothing else, so the closing of the first
    // viewer was not reported under the wrong id.
    ASSERT_EQ(delegate->repliesTo(second).size(), 1U);
    EXPECT_NE(plugin->readerViewController(), firstViewer);
    EXPECT_EQ(controller->presentedViewController(), plugin->readerViewController());
    EXPECT_EQ(plugin->tmpCommandCallbackID(), second);

    // The viewer's own close button ends it as well.
    const auto viewer = plugin->readerViewController();
    // Calls the toolbar's action directly. The reply must come on the second id, as it does when
    // the page sends the close command.
    viewer->tappedInToolbarDoneButton(
        *viewer->mainToolbar(),
        *std::static_pointer_cast<TDVReaderMainToolbar>(viewer->mainToolbar())->doneButton());
    settle();
    EXPECT_EQ(delegate->repliesTo(second).back().message(), status(0));
    EXPECT_FALSE(controller->presentedViewController());
}

}  // namespace
}  // namespace vellora
