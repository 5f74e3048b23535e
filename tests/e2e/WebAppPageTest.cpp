// Pages written the way web frameworks write them, in a real WebKit web view: a router
// reading location.pathname, databases opened at start, downloads, permission prompts and
// media of the bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LogCapture.h"
#include "MediaFiles.h"
#include "PdfBuilder.h"
#include "ScratchFolder.h"
#include "WebKitShellFixture.h"
#include "XClick.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/web/WebKitWebViewBackend.h"
#include "plugins/document-viewer/TamberlineDocumentViewer.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/storage/SQLitePlugin.h"

namespace vellora {
namespace {

// Loads pages in the engine and operates them as a person would, with clicks sent through the X
// server, then compares what the page, the log and the disk show. The fixture registers two plugin
// classes and puts the promise API's script into the bundle; the tests add pages and config on top
// and call start(). Tests that go through several configs write the next one and drop engine and
// controller between rounds, so that start() builds both anew. Teardown lets queued work run out
// before the base fixture goes. The naming of downloads is tested last, without a page.
class WebAppPageTest : public test::PageFixture {
  protected:
    // The base fixture comes first. The registered names must equal the ios-package values in the
    // feature constants below, since that is how the config refers to a class. The API script is
    // copied next to the pages because they load it by a relative address.
    void SetUp() override {
        PageFixture::SetUp();
        VLRPluginClasses::registerClass<SQLitePlugin>("SQLitePlugin");
        VLRPluginClasses::registerClass<TamberlineDocumentViewer>("TamberlineDocumentViewer");
        writeFile("www/vellora-api.js", test::ScratchFolder::read(VELLORA_API_JS));
    }
    // The viewer's load and work queues and the shared background queue are emptied before the
    // base fixture is torn down, so no operation is still running at that point. Stopping the
    // presenter here rather than in the tests also covers a test that an ASSERT has ended early.
    void TearDown() override {
        auto& queue = ReaderThumbQueue::sharedInstance();
        queue.loadQueue().waitUntilAllOperationsAreFinished();
        queue.workQueue().waitUntilAllOperationsAreFinished();
        platform::BackgroundQueue::shared().waitUntilIdle();
        PageFixture::TearDown();
        platform::GtkPresenter::shared().stop();
    }

    // Clicks the middle of the page's element through the X server, once the page is
    // drawn in the window.
    void clickElement(const std::string& id) {
        // An ASSERT in this helper ends only the helper, not the test that called it, and needs a
        // function returning void.
        ASSERT_TRUE(platform::RunLoop::runUntil(
            [&] { return platform::GtkPresenter::shared().mirrorFor(*window) != nullptr; }));
        // The wait ends when the view reports a paint. A click sent earlier could arrive before
        // the element is on the screen.
        bool painted = false;
        engine->webKitView()->whenPainted([&](bool) { painted = true; });
        ASSERT_TRUE(platform::RunLoop::runUntil([&] { return painted; }, test::kPagePatience));
        // The rectangle is relative to the viewport, and its middle is used as a position in the
        // web view's widget. An element at x 8 and 300 wide is clicked at x 158.
        const Json box = pageValue("(() => { const r = document.getElementById('" + id +
                                   "').getBoundingClientRect(); return [r.x + r.width / 2, "
                                   "r.y + r.height / 2]; })()");
        ASSERT_TRUE(box.is_array()) << box.dump();
        auto* widget = static_cast<GtkWidget*>(engine->webKitView()->nativeWidget());
        ASSERT_TRUE(test::clickThroughX(widget, box[0].get<double>(), box[1].get<double>()));
    }

    // Clicks the dialog's button of that label through the X server.
    static void clickDialogButton(VLRWebViewUIDelegate::Dialog& dialog, const std::string& label) {
        GtkWidget* face = nullptr;
        // The dialog's widget may not exist yet, or may exist without being mapped, so both are
        // awaited. The lambda fetches it again each time and leaves the last one in face.
        ASSERT_TRUE(platform::RunLoop::runUntil([&] {
            face = platform::GtkNativeWidgets::widgetFor(*dialog.view());
            return face != nullptr && gtk_widget_get_mapped(face);
        }));
        GtkWidget* button = findButton(face, label);
        ASSERT_NE(button, nullptr) << label;
        bool drawn = false;
        // A widget that has not been laid out has a width of 0, which would put the computed
        // middle at the button's corner.
        ASSERT_TRUE(platform::RunLoop::runUntil([&] {
            drawn = gtk_widget_get_width(button) > 0;
            return drawn;
        }));
        ASSERT_TRUE(test::clickThroughX(button, gtk_widget_get_width(button) / 2.0,
                                        gtk_widget_get_height(button) / 2.0));
    }
    // Searches the widget tree depth first and returns the first button whose label matches
    // exactly, or null when there is none. A button with another label is still searched for
    // children.
    static GtkWidget* findButton(GtkWidget* widget, const std::string& label) {
        if (GTK_IS_BUTTON(widget)) {
            // GTK gives null for a button without a label text, so that is ruled out before the
            // comparison.
            const char* text = gtk_button_get_label(GTK_BUTTON(widget));
            if (text != nullptr && label == text) {
                return widget;
            }
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
             child = gtk_widget_get_next_sibling(child)) {
            if (GtkWidget* found = findButton(child, label)) {
                return found;
            }
        }
        return nullptr;
    }

    // A page on the promise API whose script runs once the bridge is ready.
    static std::string apiPage(const std::string& script) {
        // The script becomes the body of an async function, so it may use await, and what it
        // returns ends up in window.result. A thrown error is stored as { failed: message }
        // instead, which makes a comparison fail with the reason in view. The text is inserted as
        // it is, so it must not contain a closing script tag.
        return R"(<!doctype html><html><head><meta charset="utf-8">)"
               R"(<script src="vellora.js"></script><script src="vellora-api.js"></script>)"
               R"(<script>window.result = null;
document.addEventListener('deviceready', async () => {
  try { window.result = await (async () => {)" +
               script + R"(})(); } catch (e) { window.result = { failed: String(e.message || e) }; }
});</script></head><body></body></html>)";
    }
};

constexpr const char* kAppScheme = R"(<preference name="scheme" value="app"/>)";
constexpr const char* kSqlFeature =
    R"(<feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin"/></feature>)";
// The feature is called DocumentViewer while its class is TamberlineDocumentViewer; the
// ios-package value links the two.
constexpr const char* kViewerFeature =
    R"(<feature name="DocumentViewer"><param name="ios-package" )"
    R"(value="TamberlineDocumentViewer"/></feature>)";

// What a history-mode router does: the path names the view; "/" is the home view, and
// a path it does not know shows nothing.
constexpr const char* kRouter = R"(
    window.routes = { '/': 'home', '/about': 'about' };
    window.route = () => window.routes[location.pathname] || null;
    window.go = (path) => { history.pushState({}, '', path); };
)";

// Six ways to name the start page, from a bare slash to no content element at all, must give the
// router the path "/". Only the query is carried along: "/?lang=fr" stays, while "index.html"
// disappears. With "/index.html" as its path the router would find no route and show nothing.
TEST_F(WebAppPageTest, AHistoryRouterStartsAtTheRootAndADeepLinkSurvivesReload) {
    const struct {
        const char* content;
        const char* startURL;
    } cases[] = {
        {R"(<content src="/"/>)", "app://localhost/"},
        {R"(<content src="./"/>)", "app://localhost/"},
        {R"(<content src=""/>)", "app://localhost/"},
        {"", "app://localhost/"},
        {R"(<content src="index.html"/>)", "app://localhost/"},
        {R"(<content src="/?lang=fr"/>)", "app://localhost/?lang=fr"},
    };
    writeFile("www/index.html", page(kRouter));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeConfig(std::string(R"(<preference name="scheme" value="app"/>)") + c.content);
        // Made anew in each round, before start(), so a message can be assigned to the config that
        // caused it.
        test::LogCapture log;
        start();
        ASSERT_EQ(readyLocation(), c.startURL);
        EXPECT_EQ(pageValue("window.route()"), "home");
        EXPECT_FALSE(log.mentions("was not found")) << log.text();
        // Engine and controller go before the next config is written, so the following start()
        // cannot carry on with the previous page.
        engine.reset();
        controller.reset();
    }

    // A route the router pushed is a deep link: reloading it serves the same page.
    writeConfig(R"(<preference name="scheme" value="app"/><content src="/"/>)");
    start();
    ASSERT_EQ(readyLocation(), "app://localhost/");
    runInPage("window.go('/about')");
    ASSERT_EQ(pageValue("location.pathname === '/about' ? window.route() : null"), "about");
    // The ready flag is cleared before the reload; otherwise readyLocation() could take the old
    // page's flag for the new page's.
    runInPage("window.velloraReady = false; location.reload()");
    // No file called "about" exists in the bundle. A path without an extension is answered with
    // the start page, and the router then reads "/about" from the location.
    EXPECT_EQ(readyLocation(), "app://localhost/about");
    EXPECT_EQ(pageValue("window.route()"), "about");
}

// Each load inserts one row and returns the count, so the result equals the number of loads so
// far: 1 on the first, 10 on the tenth. A lower number would mean lost rows, and a failed open
// would give an object with the error's text.
TEST_F(WebAppPageTest, ADatabaseOpenedAtStartOpensAgainAfterEachReload) {
    // As the application template does: open at start, then use it; the page is reloaded
    // the way "vellora run --watch" reloads it after an edit.
    writeFile("www/index.html", apiPage(R"(
        const db = await vellora.sql.open('notes.db');
        await db.execute('CREATE TABLE IF NOT EXISTS visit (n INTEGER)');
        await db.execute('INSERT INTO visit VALUES (1)');
        return (await db.execute('SELECT count(*) AS c FROM visit')).rows[0].c;)"));
    writeConfig(std::string(kAppScheme) + kSqlFeature);
    // One capture spans all the loads, since the message it looks for could only come from a later
    // open of the same database.
    test::LogCapture log;
    start();
    for (int visit = 1; visit <= 10; ++visit) {
        SCOPED_TRACE(visit);
        ASSERT_EQ(pageValue("window.result"), visit);
        // The result is emptied before the reload, so the next round cannot read the previous
        // count.
        runInPage("window.result = null; location.reload()");
    }
    EXPECT_FALSE(log.mentions("already open")) << log.text();
}

TEST_F(WebAppPageTest, TheViewerFindsTheBundlesFilesAsThePageNamesThem) {
    test::SimpleDocument(2).write(bundle() / "www" / "guide.pdf");
    std::filesystem::create_directories(bundle() / "www" / "docs");
    test::SimpleDocument(1).write(bundle() / "www" / "docs" / "manual.pdf");
    test::SimpleDocument(1).write(bundle() / "beside.pdf");
    writeFile("www/index.html", apiPage(R"(
        const names = ['guide.pdf', '/guide.pdf', './guide.pdf', 'app://localhost/guide.pdf',
                       'docs/manual.pdf', '/docs/../guide.pdf', '../beside.pdf',
                       '/%2E%2E/beside.pdf', 'missing.pdf', 'https://example.org/guide.pdf'];
        const answers = {};
        for (const name of names) { answers[name] = await vellora.pdf.canView(name); }
        return answers;)"));
    writeConfig(std::string(kAppScheme) + kViewerFeature);
    start();
    const Json answers = pageValue("window.result");
    // What counts is where a path ends up: "/docs/../guide.pdf" contains a step upwards but stays
    // within www and is found. Addresses on another host are not viewable, even when their last
    // part matches a file of the bundle.
    EXPECT_EQ(answers, (Json{{"guide.pdf", true},
                             {"/guide.pdf", true},
                             {"./guide.pdf", true},
                             {"app://localhost/guide.pdf", true},
                             {"docs/manual.pdf", true},
                             {"/docs/../guide.pdf", true},
                             {"../beside.pdf", false},
                             {"/%2E%2E/beside.pdf", false},
                             {"missing.pdf", false},
                             {"https://example.org/guide.pdf", false}}));

    // The docs' example: the viewer comes up on the bundle's file.
    showInWindow();
    runInPage("vellora.pdf.view('guide.pdf', { onOpen: () => { window.opened = true; } })");
    // window.opened is undefined until onOpen has run; "|| null" turns that into a plain null.
    EXPECT_EQ(pageValue("window.opened || null"), true);
    // The cast gives null for a controller of another type, so this checks that the reader itself
    // is on screen.
    EXPECT_TRUE(
        std::dynamic_pointer_cast<TDVReaderViewController>(controller->presentedViewController()));
}

TEST_F(WebAppPageTest, TheBundlesOwnMediaPlaysInVideoAndAudioElements) {
    // WebKit loads no media for a page that is not in a window.
    ASSERT_TRUE(platform::GtkPresenter::shared().start());
    ASSERT_TRUE(test::MediaFiles::webmVideo(bundle() / "www" / "clip.webm", 3));
    ASSERT_TRUE(test::MediaFiles::oggAudio(bundle() / "www" / "tone.ogg", 3));
    // What each element reached: "playing", or the error it gave.
    const std::string script = R"(
        window.media = {};
        const watch = (id) => {
          const element = document.getElementById(id);
          element.addEventListener('playing', () => { window.media[id] = 'playing'; });
          element.addEventListener('error', () => {
            window.media[id] = 'error ' + element.error.code + ' ' + element.error.message; });
          element.muted = true;
          element.play().catch((e) => { window.media[id] = window.media[id] || String(e); });
        };
        document.addEventListener('DOMContentLoaded', () => {
          watch('v'); watch('a'); watch('s');
          // As a framework renders: made by script, its source set as a property.
          const made = document.createElement('video');
          made.id = 'd';
          made.src = 'clip.webm';
          document.body.append(made);
          watch('d');
        });)";
    // Element "s" lists a file that does not exist first and must go on to its second source. The
    // failure is reported on the source element and not on the video, so the script's error
    // listener does not record it for "s".
    const std::string body =
        R"(<video id="v" src="clip.webm" playsinline></video><audio id="a" src="tone.ogg"></audio>)"
        R"(<video id="s"><source src="missing.webm" type="video/webm">)"
        R"(<source src="./clip.webm" type="video/webm"></video>)";
    // The script waits for DOMContentLoaded because it looks the elements up by id, and the fourth
    // one, "d", is appended to the body.
    writeFile("www/index.html", page(script, body));
    const struct {
        const char* config;
    } cases[] = {
        {R"(<preference name="scheme" value="app"/>)"},
        {""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        // The script calls play() without any click, so the config has to lift the need for a user
        // action.
        writeConfig(std::string(c.config) +
                    R"(<preference name="MediaTypesRequiringUserActionForPlayback" value="none"/>)"
                    R"(<preference name="AllowInlineMediaPlayback" value="true"/>)");
        start();
        showInWindow();
        // The map has 4 keys once v, a, s and d have each reported something. An element that
        // failed also adds its key, so its error text appears in the comparison.
        EXPECT_EQ(pageValue("Object.keys(window.media).length == 4 ? window.media : null"),
                  (Json{{"v", "playing"}, {"a", "playing"}, {"s", "playing"}, {"d", "playing"}}));
        engine.reset();
        controller.reset();
    }
}

TEST_F(WebAppPageTest, ALinkWithADownloadAttributeSavesIntoTheDownloadFolderUnderAFreeName) {
    ASSERT_TRUE(platform::GtkPresenter::shared().start());
    test::ScratchFolder downloads;
    // The folder is a static setting of the backend, not one of this view, so it would outlast the
    // test. It is taken back at the end.
    platform::WebKitWebViewBackend::setDownloadFolder(downloads.path());
    // The plain name is already in use, so the download has to become "report (2).txt" and leave
    // this text as it is.
    downloads.write("report.txt", "an older report");
    writeFile("www/report.txt", "the report's text");
    writeFile("www/index.html",
              page("window.clicks = 0; document.addEventListener('click', () => { "
                   "window.clicks++; });",
                   R"(<a id="get" href="report.txt" download )"
                   R"(style="display:block;width:300px;height:120px">Download</a>)"));
    writeConfig(kAppScheme);
    test::LogCapture log;
    start();
    showInWindow();
    ASSERT_EQ(readyLocation(), "app://localhost/");
    clickElement("get");
    const auto saved = downloads.path() / "report (2).txt";
    // The file is read only after the log reports the download, so the comparison does not meet a
    // half-written file.
    EXPECT_TRUE(platform::RunLoop::runUntil([&] { return log.mentions("downloaded "); },
                                            test::kPagePatience))
        << log.text();
    EXPECT_TRUE(log.contains("WebView: downloaded app://localhost/report.txt to " + saved.string()))
        << log.text();
    EXPECT_EQ(test::ScratchFolder::read(saved), "the report's text");
    EXPECT_EQ(test::ScratchFolder::read(downloads.path() / "report.txt"), "an older report");
    // The page's script starts the counter at 0, so a reload caused by the download would show 0
    // here instead of 1.
    EXPECT_EQ(pageValue("window.clicks"), 1) << "the page stays and saw its click";
    platform::WebKitWebViewBackend::setDownloadFolder(std::nullopt);
}

TEST_F(WebAppPageTest, APermissionIsAskedInADialogAnsweredByAClickAndKeptForTheApplication) {
    ASSERT_TRUE(platform::GtkPresenter::shared().start());
    writeInfo("<key>CFBundleDisplayName</key><string>Notes</string>");
    // Large targets of a fixed size, so the computed middle lies well inside the button.
    const std::string button = "style=\"display:block;width:300px;height:100px\"";
    writeFile("www/index.html",
              page(R"(window.clicks = 0; window.answers = [];
                   document.addEventListener('click', () => { window.clicks++; });
                   window.notify = () => Notification.requestPermission().then(
                       (p) => window.answers.push('notifications ' + p));
                   window.locate = () => navigator.geolocation.getCurrentPosition(
                       () => window.answers.push('position'),
                       (e) => window.answers.push('location error ' + e.code));)",
                   "<button id=\"notify\" onclick=\"notify()\" " + button +
                       ">Notify</button><button id=\"locate\" onclick=\"locate()\" " + button +
                       ">Locate</button>"));
    writeConfig(kAppScheme);
    start();
    showInWindow();
    ASSERT_EQ(readyLocation(), "app://localhost/");

    // One permission is granted and the other refused, so both outcomes are followed through to
    // storage. Error code 1 is the geolocation standard's "permission denied".
    const struct {
        const char* element;
        const char* question;
        const char* click;
        const char* answer;
    } cases[] = {
        {"notify", "Notes would like to send you notifications.", "Allow", "notifications granted"},
        {"locate", "Notes would like to use your location.", "Don't Allow", "location error 1"},
    };
    // Counts only the clicks on page elements. The clicks on the dialogs' buttons are left out on
    // purpose, so the total of 2 at the end fails if one of them also reached the page.
    int clicks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        clickElement(c.element);
        ++clicks;
        const auto dialog = presentedDialog();
        ASSERT_NE(dialog, nullptr) << "no prompt";
        EXPECT_EQ(dialog->message(), c.question);
        clickDialogButton(*dialog, c.click);
        // pop() takes the answer out again, so the next case starts from an empty list and cannot
        // read this one.
        EXPECT_EQ(pageValue("window.answers.length ? window.answers.pop() : null"), c.answer);
        // The dialog must be gone and its transition finished, or the next click and the next
        // presentedDialog() could still meet the old one.
        ASSERT_TRUE(platform::RunLoop::runUntil([&] {
            return !controller->presentedViewController() && !controller->isTransitioning();
        }));
    }
    EXPECT_EQ(pageValue("window.clicks"), clicks) << "the dialog's clicks reached the page";

    // Asked once: the next page gets the kept answers without a prompt.
    runInPage("window.velloraReady = false; location.reload()");
    ASSERT_EQ(readyLocation(), "app://localhost/");
    runInPage("notify(); locate();");
    // The two answers may arrive in either order; sorting puts the location before the
    // notifications.
    EXPECT_EQ(pageValue("window.answers.length == 2 ? window.answers.sort() : null"),
              (Json{"location error 1", "notifications granted"}));
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    // The answers are kept outside the page, in a suite of their own, under the page's origin
    // followed by a space and the kind of permission.
    const auto kept = platform::UserDefaults::initWithSuiteName("web-permissions");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->objectForKey("app://localhost notifications"), true);
    // A refusal is stored as an explicit false. That differs from having no entry and is what
    // spares the second page the prompt.
    EXPECT_EQ(kept->objectForKey("app://localhost geolocation"), false);
}

// What docs/web-platform.md says of the two ways to serve pages, where the shell decides
// it (the scheme is a secure context, its files fetch) and where WebKit's rules for the
// schemes show (service workers want http(s); file pages get no workers).
TEST_F(WebAppPageTest, WebFeaturesUnderTheAppSchemeAndFileURLsAreAsDocumented) {
    // Each probe runs in attempt(), which records either the result or the name of the exception,
    // so a feature that is refused does not stop the probes after it. A worker that fails to run
    // resolves with "error" instead of leaving its promise open. window.features is set once at
    // the end and is null until all probes are done.
    const std::string script = R"(
      window.features = null;
      document.addEventListener('DOMContentLoaded', async () => {
        const f = {};
        const attempt = async (name, fn) => {
          try { f[name] = await fn(); } catch (e) { f[name] = e.name; } };
        const worker = (options) => new Promise((ok) => {
          const w = new Worker('worker.js', options);
          w.onmessage = (e) => ok(e.data);
          w.onerror = () => ok('error'); });
        await attempt('secure', () => window.isSecureContext);
        await attempt('fetch', async () => (await fetch('worker.js')).status);
        await attempt('subtle', async () =>
          (await crypto.subtle.digest('SHA-256', new Uint8Array([1]))).byteLength);
        await attempt('indexedDB', () => new Promise((ok, no) => {
          const r = indexedDB.open('probe'); r.onsuccess = () => ok('opened');
          r.onerror = () => no(r.error); }));
        await attempt('localStorage', () => {
          localStorage.setItem('probe', 'kept'); return localStorage.getItem('probe'); });
        await attempt('worker', () => worker({}));
        await attempt('moduleWorker', () => worker({ type: 'module' }));
        await attempt('serviceWorker', async () =>
          (await navigator.serviceWorker.register('worker.js'), 'registered'));
        window.features = f;
      });)";
    // One file serves four probes: it is fetched, run as a classic and as a module worker, and
    // offered as a service worker.
    writeFile("www/worker.js", "postMessage('worked');");
    writeFile("www/index.html", page(script));
    // The two rows differ in three places: fetch and both kinds of worker succeed under the app
    // scheme and are refused for file pages. The "subtle" value of 32 is the length in bytes of a
    // SHA-256 digest.
    const struct {
        const char* config;
        Json features;
    } cases[] = {
        {R"(<preference name="scheme" value="app"/>)",
         {{"secure", true},
          {"fetch", 200},
          {"subtle", 32},
          {"indexedDB", "opened"},
          {"localStorage", "kept"},
          {"worker", "worked"},
          {"moduleWorker", "worked"},
          {"serviceWorker", "TypeError"}}},
        {"",
         {{"secure", true},
          {"fetch", "TypeError"},
          {"subtle", 32},
          {"indexedDB", "opened"},
          {"localStorage", "kept"},
          {"worker", "SecurityError"},
          {"moduleWorker", "SecurityError"},
          {"serviceWorker", "TypeError"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        writeConfig(c.config);
        start();
        // The whole object is compared, so a probe added to the script needs an entry in both
        // rows.
        EXPECT_EQ(pageValue("window.features"), c.features);
        engine.reset();
        controller.reset();
    }
}

// Checks the naming rule on its own: folder parts with either kind of slash, leading dots and
// control characters are dropped, and a name with nothing left becomes "download". The result is
// then made free within the folder.
TEST(DownloadNames, ThePageOrServerNameBecomesOneFreePlainFileName) {
    test::ScratchFolder folder;
    folder.write("taken.pdf", "x");
    // With both names taken, the number moves on to "taken (3).pdf"; counting starts at 2.
    folder.write("taken (2).pdf", "x");
    // The number goes before the last extension only, which gives "archive.tar (2).gz".
    folder.write("archive.tar.gz", "x");
    // 304 characters go in and 200 come out: the stem is cut to 196 so that the 4 characters of
    // ".txt" survive.
    const std::string longName = std::string(300, 'n') + ".txt";
    const struct {
        std::string suggested;
        std::string saved;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"taken.pdf", "taken (3).pdf"},
        {"archive.tar.gz", "archive.tar (2).gz"},
        {"../../etc/passwd", "passwd"},
        {"..\\up\\win.txt", "win.txt"},
        {".bashrc", "bashrc"},
        {"", "download"},
        {"...", "download"},
        {"a\nb\tc.txt", "abc.txt"},
        {longName, std::string(196, 'n') + ".txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(platform::WebKitWebViewBackend::freeDownloadPath(folder.path(), c.suggested),
                  folder.path() / c.saved);
    }
}

}  // namespace
}  // namespace vellora
