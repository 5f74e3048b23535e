/*
 * Builds toolbars from a document, a JSON options object and simulated desktop services, then
 * checks which items exist, where they sit and what a tap reports. Buttons are chosen when the
 * toolbar is made, so the tests set the device profile, services and document password beforehand.
 * The mode control depends on the width as well: it gets the space between the navigation button
 * and the icons on the right, and is hidden when too little is left. Tap tests place the toolbar
 * at the window's origin, so its frames can be used directly as touch points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ReaderChromeSupport.h"
#include "platform/ui/Window.h"
#include "plugins/document-viewer/screens/TDVReaderMainToolbar.h"

namespace vellora {
namespace {

using platform::Json;
using platform::Rect;

// Writes every callback into one list, so a test can check the order of taps and also that no
// other item reacted.
class RecordingToolbarDelegate : public ReaderMainToolbarDelegate {
  public:
    std::vector<std::string> taps;
    void tappedInToolbarDoneButton(ReaderMainToolbar&, platform::Button&) override {
        taps.push_back("done");
    }
    void tappedInToolbarThumbsButton(ReaderMainToolbar&, platform::Button&) override {
        taps.push_back("thumbs");
    }
    void tappedInToolbarExportButton(ReaderMainToolbar&, platform::Button&) override {
        taps.push_back("export");
    }
    void tappedInToolbarPrintButton(ReaderMainToolbar&, platform::Button&) override {
        taps.push_back("print");
    }
    void tappedInToolbarEmailButton(ReaderMainToolbar&, platform::Button&) override {
        taps.push_back("email");
    }
    void tappedInToolbarMarkButton(ReaderMainToolbar&, platform::Button&) override {
        taps.push_back("mark");
    }
    // The selected index is part of the entry, which shows that the control had already changed
    // its selection when the delegate was called.
    void tappedInToolbarShowControl(ReaderMainToolbar&, platform::SegmentedControl& c) override {
        taps.push_back("mode " + std::to_string(c.selectedSegmentIndex()));
    }
};

const Json kAllOn = Json::parse(R"({"bookmarks":{"enabled":true},"email":{"enabled":true},
    "print":{"enabled":true},"openWith":{"enabled":true}})");

// Which items a toolbar has, as "name@x" from left to right.
std::vector<std::string> layout(const TDVReaderMainToolbar& bar) {
    std::vector<std::pair<double, std::string>> items;
    // An item can be absent in two ways: a button that was never made is null, while the mode
    // control may exist and be hidden. Both count as not shown.
    const auto add = [&](const std::shared_ptr<platform::View>& view, const char* name) {
        if (view && !view->isHidden()) {
            items.emplace_back(
                view->frame().minX(),
                std::string(name) + "@" + std::to_string(static_cast<int>(view->frame().minX())));
        }
    };
    add(bar.thumbsButton(), "nav");
    add(bar.showControl(), "mode");
    add(bar.exportButton(), "export");
    add(bar.printButton(), "print");
    add(bar.emailButton(), "email");
    add(bar.markButton(), "mark");
    add(bar.titleLabel(), "title");
    // Sorting by x makes the list follow the screen and not the order of the calls above, so two
    // items that swap places are noticed.
    std::sort(items.begin(), items.end());
    std::vector<std::string> names;
    for (const auto& item : items) {
        names.push_back(item.second);
    }
    return names;
}

using ReaderMainToolbarTest = test::ReaderChromeTest;

TEST_F(ReaderMainToolbarTest, ItemsFollowTheOptionsPageCountAndDesktopServices) {
    const auto one = document(1, "One.pdf");
    const auto many = document(3, "Many.pdf");
    // The navigation button comes after the Done button, whose width depends on the font. Its
    // place is therefore measured from the same title and not written as a fixed number.
    const auto navX = [&] {
        platform::Button probe;
        probe.setTitle("Done");
        return static_cast<int>(std::ceil(probe.titleSize().width)) + 24 + 16;
    }();
    const std::string nav = "nav@" + std::to_string(navX);
    struct Case {
        const char* name;
        std::shared_ptr<ReaderDocument> doc;
        Json options;
        bool mail, print, exportable;
        // Icons are 40 wide with 8 between them, counted from the right edge: 400 - 48 = 352, then
        // 304, 256 and 208. The mode control, at most 117 wide, ends 8 before the first icon or
        // the edge: 400 - 8 - 117 = 275 without icons, and 352 - 8 - 117 = 227 with the bookmark
        // alone.
        std::vector<std::string> items;
    } const cases[] = {
        {"one page: no navigation, no mode control",
         one,
         kAllOn,
         true,
         true,
         true,
         {"export@208", "print@256", "email@304", "mark@352"}},
        {"everything: no room left for the mode control",
         many,
         kAllOn,
         true,
         true,
         true,
         {nav, "export@208", "print@256", "email@304", "mark@352"}},
        {"no options", many, Json(), true, true, true, {nav, "mode@275"}},
        {"flags of the wrong type read as off",
         many,
         Json::parse(R"({"bookmarks":"yes","email":{"enabled":1},"print":[true],
                         "openWith":{"enabled":"true"}})"),
         true,
         true,
         true,
         {nav, "mode@275"}},
        {"no mail, print or export on the desktop",
         many,
         kAllOn,
         false,
         false,
         false,
         {nav, "mode@227", "mark@352"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The services are set anew for each case and before the toolbar is made, because they
        // decide which buttons it creates.
        platform::SystemServices::setCanSendMailForTesting(c.mail);
        platform::SystemServices::setCanPrintForTesting(c.print);
        platform::SystemServices::setCanExportPdfForTesting(c.exportable);
        const auto bar =
            TDVReaderMainToolbar::initWithFrame(Rect{{0, 0}, {400, 44}}, c.doc, c.options);
        EXPECT_EQ(layout(*bar), c.items);
        EXPECT_EQ(bar->doneButton()->frame().minX(), 8);
        EXPECT_EQ(bar->doneButton()->frame().height(), 30);
    }
}

TEST_F(ReaderMainToolbarTest, PrintNeedsADocumentWithoutPasswordAndRightItemsStickToTheEdge) {
    const auto doc = document(3);
    doc->setPassword("secret");
    // The password affects printing alone; the export button is still made. Since the choice is
    // made at creation, a second toolbar is built below once the password is gone.
    const auto locked = TDVReaderMainToolbar::initWithFrame(Rect{{0, 0}, {400, 44}}, doc, kAllOn);
    EXPECT_EQ(locked->printButton(), nullptr);
    EXPECT_NE(locked->exportButton(), nullptr);

    doc->setPassword(std::nullopt);
    const auto bar = TDVReaderMainToolbar::initWithFrame(Rect{{0, 0}, {400, 44}}, doc, kAllOn);
    ASSERT_NE(bar->printButton(), nullptr);
    // With all four icons the leftmost starts at 600 - 4 * 48 = 408, so the mode control ends at
    // 400 and starts at 283. The frames are read right after setFrame, with no separate layout
    // call.
    bar->setFrame(Rect{{0, 0}, {600, 44}});
    EXPECT_EQ(bar->markButton()->frame(), (Rect{{552, 8}, {40, 30}}));
    EXPECT_EQ(bar->showControl()->frame(), (Rect{{283, 8}, {117, 30}}));
    EXPECT_EQ(bar->doneButton()->frame().minX(), 8);
}

// A file of exactly the given size that still opens as a PDF: the padding is an
// unused stream, grown until the file is that long.
std::filesystem::path pdfOfSize(const std::filesystem::path& path, std::uintmax_t size) {
    // 2000 is a first guess at the size of everything around the padding. The size must be larger
    // than that, as the subtraction is unsigned and would wrap round.
    std::size_t padding = size - 2000;
    // The padding can change the length of numbers written elsewhere in the PDF, such as the
    // stream length, so one correction may not be enough and the document is rebuilt and measured
    // again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        test::SimpleDocument pdf(2);
        pdf.builder.addStream(std::string(padding, ' '));
        const auto bytes = pdf.build();
        if (bytes.size() == size) {
            // The stream is a temporary that closes at the end of this statement, so the bytes are
            // on disk before the caller asks for the file size.
            std::ofstream(path, std::ios::binary) << bytes;
            return path;
        }
        // If the guess gave 500 bytes too few, the padding grows by 500. If it gave too many, the
        // unsigned difference wraps and the addition still takes the right amount away.
        padding += size - bytes.size();
    }
    ADD_FAILURE() << "could not hit the size";
    return path;
}

TEST_F(ReaderMainToolbarTest, MailIsOfferedOnlyForFilesUnderFifteenMebibytes) {
    const Json email = Json::parse(R"({"email":{"enabled":true}})");
    const struct {
        std::uintmax_t size;
        // 15 * 1024 * 1024 is 15728640. The limit itself is already too large, so the two cases
        // sit on either side of it, one byte apart.
        bool mail;
    } cases[] = {{15728640 - 1, true}, {15728640, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto path = pdfOfSize(home / ("size" + std::to_string(c.size) + ".pdf"), c.size);
        ASSERT_EQ(std::filesystem::file_size(path), c.size);
        const auto doc = ReaderDocument::withDocumentFilePath(path.string(), std::nullopt);
        ASSERT_NE(doc, nullptr);
        const auto bar = TDVReaderMainToolbar::initWithFrame(Rect{{0, 0}, {400, 44}}, doc, email);
        // Mail is the one enabled option, and the two documents differ in nothing but padding, so
        // a missing button can be put down to the size.
        EXPECT_EQ(bar->emailButton() != nullptr, c.mail);
    }
}

TEST_F(ReaderMainToolbarTest, LogsTheOptionsAndEachFlagAndUsesTheGivenLabels) {
    // The profile has to be set before the toolbar is made, because that is when the title label
    // is created or left out.
    platform::Screen::main().setProfile(platform::DeviceProfile::tablet());
    const auto doc = document(3, "Annual Report.v2.pdf");
    // Email, bookmarks and open with are absent and read as off. The title is a number, so the
    // file name is used instead, losing its last extension alone: "Annual Report.v2.pdf" becomes
    // "Annual Report.v2".
    const Json options = Json::parse(
        R"({"documentView":{"closeLabel":"Close"},"print":{"enabled":true},"title":7})");
    // Capturing starts after the document is made and just before the toolbar, since the whole
    // list of lines is compared, order included.
    test::LogCapture log;
    const auto bar = TDVReaderMainToolbar::initWithFrame(Rect{{0, 0}, {768, 44}}, doc, options);
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "[pdfviewer] toolbar-options: " + options.dump(),
            "[pdfviewer] toolbar-options close label: Close",
            "[pdfviewer] toolbar-options bookmarks: 0", "[pdfviewer] toolbar-options email: 0",
            "[pdfviewer] toolbar-options print: 1", "[pdfviewer] toolbar-options open with: 0",
            "[pdfviewer] toolbar-options title label: Annual Report.v2"}));
    EXPECT_EQ(bar->doneButton()->title(), "Close");
    ASSERT_NE(bar->titleLabel(), nullptr) << "tablets have a title";
    EXPECT_EQ(bar->titleLabel()->text(), "Annual Report.v2")
        << "a title that is no text is ignored";
    // From the right edge, 48 goes to the print button and 125 to the mode control with its gap
    // (117 + 8), so the title ends at 595.
    EXPECT_EQ(bar->titleLabel()->frame().maxX(), 768 - 48 - 125);
    EXPECT_EQ(bar->titleLabel()->fontSize(), 19);
    EXPECT_EQ(bar->titleLabel()->minimumScaleFactor(), 0.75);
}

TEST_F(ReaderMainToolbarTest, BookmarkButtonShowsTheStateOnlyOnceKnownAndNotWhileHidden) {
    platform::Timer::setTimeScale(0.02);
    const auto bar =
        TDVReaderMainToolbar::initWithFrame(Rect{{0, 0}, {400, 44}}, document(3), kAllOn);
    const auto& mark = bar->markButton();
    // The tag holds the bookmark state: 1 for set, 0 for not set, and a separate value while it is
    // unknown. The button starts disabled in that unknown state.
    EXPECT_EQ(mark->tag(), ReaderMainToolbar::kUnknownBookmarkState);
    EXPECT_FALSE(mark->isEnabled());
    bar->updateBookmarkImage();  // unknown: image untouched, but usable
    EXPECT_EQ(mark->image(), bar->markImageN());
    EXPECT_TRUE(mark->isEnabled());

    bar->setBookmarkState(true);
    EXPECT_EQ(mark->tag(), 1);
    EXPECT_EQ(mark->image(), bar->markImageY());

    bar->hideToolbar();
    bar->hideToolbar();  // already on its way: no second animation needed
    EXPECT_FALSE(bar->isHidden()) << "fades first";
    // The hidden flag is set at the end of the fade, not at its start, so the test has to let the
    // duration pass before it looks.
    runPast(ReaderMainToolbar::kHideDuration + 0.05);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->alpha(), 0);

    // The tag takes the new state even while the toolbar is hidden. showToolbar relies on that tag
    // to choose the image, so the change is delayed but not lost.
    bar->setBookmarkState(false);
    EXPECT_EQ(mark->tag(), 0);
    EXPECT_EQ(mark->image(), bar->markImageY()) << "hidden: the image waits";
    bar->showToolbar();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(mark->image(), bar->markImageN()) << "showing refreshes the image";
    runPast(ReaderMainToolbar::kHideDuration + 0.05);
    EXPECT_EQ(bar->alpha(), 1);
}

// Right-hand items counted from the right edge leave the mode control wherever the
// width puts it; on a narrow phone that was over the navigation button, which could
// then never be tapped.
TEST_F(ReaderMainToolbarTest, ModeControlNeverCoversTheNavigationButtonAtAnyWidth) {
    const Json threeIcons = Json::parse(
        R"({"bookmarks":{"enabled":true},"email":{"enabled":true},"print":{"enabled":true}})");
    struct Case {
        const char* name;
        double width;
        Json options;
        // The control needs at least 90 points. With three icons on a width of 320 it must end at
        // 320 - 144 - 8 = 168 and so start by 78, too far left to clear the navigation button. At
        // 390 the same icons let it end at 238.
        bool control;
    } const cases[] = {
        {"phone, bookmarks, mail and print", 390, threeIcons, true},
        {"phone, every icon", 390, kAllOn, false},
        {"small phone, no icons", 320, Json(), true},
        {"small phone, three icons", 320, threeIcons, false},
        {"phone turned, every icon", 844, kAllOn, true},
    };
    auto window = std::make_shared<platform::Window>();
    window->makeKeyAndVisible();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bar = TDVReaderMainToolbar::initWithFrame(Rect{{0, 0}, {c.width, 44}},
                                                             document(3), c.options);
        window->addSubview(bar);
        auto delegate = std::make_shared<RecordingToolbarDelegate>();
        bar->delegate = delegate;
        // Checks the toolbar at its current width, so it can be called again after each resize.
        // The tap comes last and matters even when the control is hidden: the navigation button
        // must receive it in both cases.
        const auto check = [&](bool shown) {
            const Rect nav = bar->thumbsButton()->frame();
            const Rect mode = bar->showControl()->frame();
            EXPECT_EQ(!bar->showControl()->isHidden(), shown);
            if (shown) {
                EXPECT_GE(mode.minX(), nav.maxX() + 8);
                EXPECT_GE(mode.width(), 90);
                EXPECT_LE(mode.width(), 117);
                // Each key in these options stands for one enabled icon of 48 points, so the
                // number of keys gives the width taken on the right. The toolbar's own bounds are
                // used because its width changes between calls.
                const double iconsStart = bar->bounds().width() - 48 * (c.options.size());
                EXPECT_LE(mode.maxX(), iconsStart);
            }
            delegate->taps.clear();
            platform::Application::shared().simulateTap({nav.midX(), nav.midY()});
            EXPECT_EQ(delegate->taps, std::vector<std::string>{"thumbs"});
        };
        check(c.control);
        // Turned to the other width and back: the control follows.
        bar->setFrame(Rect{{0, 0}, {c.width == 844 ? 390.0 : 844.0, 44}});
        bar->layoutIfNeeded();
        // At 844 there is room for the control with any of these option sets. In the opposite
        // direction, at 390, the full set of icons leaves too little.
        check(c.width == 844 ? c.options != kAllOn : true);
        bar->setFrame(Rect{{0, 0}, {c.width, 44}});
        bar->layoutIfNeeded();
        check(c.control);
        // The next case puts its toolbar in the same place in this window, so the old one has to
        // go or it could take part in the taps.
        bar->removeFromSuperview();
    }
}

TEST_F(ReaderMainToolbarTest, TapsReachTheDelegate) {
    // On a phone every item at once does not fit: the mode control is left out. A
    // tablet has room.
    platform::Screen::main().setProfile(platform::DeviceProfile::tablet());
    auto window = std::make_shared<platform::Window>();
    window->makeKeyAndVisible();
    const auto bar =
        TDVReaderMainToolbar::initWithFrame(Rect{{0, 0}, {768, 44}}, document(3), kAllOn);
    window->addSubview(bar);
    auto delegate = std::make_shared<RecordingToolbarDelegate>();
    bar->delegate = delegate;
    // The bookmark button is disabled while its state is unknown, so without this call its tap
    // would be missing from the list.
    bar->setBookmarkState(false);
    const auto centre = [](const std::shared_ptr<platform::View>& view) {
        return platform::Point{view->frame().midX(), view->frame().midY()};
    };
    auto& app = platform::Application::shared();
    for (const auto& view : std::vector<std::shared_ptr<platform::View>>{
             bar->doneButton(), bar->thumbsButton(), bar->markButton(), bar->emailButton(),
             bar->printButton(), bar->exportButton()}) {
        app.simulateTap(centre(view));
    }
    const Rect mode = bar->showControl()->frame();
    // Five sixths of the width is the middle of the last of three equal segments, which has index
    // 2.
    app.simulateTap({mode.minX() + mode.width() * 5 / 6, mode.midY()});
    EXPECT_EQ(delegate->taps, (std::vector<std::string>{"done", "thumbs", "mark", "email", "print",
                                                        "export", "mode 2"}));
}

}  // namespace
}  // namespace vellora
