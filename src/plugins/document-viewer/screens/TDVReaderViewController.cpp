/*
 * Runs the page view in one of three display modes and connects the viewer options and the link
 * handler to it. Loading resets the mode to single page and builds the view around a toolbar made
 * from the options. After that, the toolbar's mode control changes the mode and the pages per
 * screen, which the overridden getters report.
 */
#include "plugins/document-viewer/screens/TDVReaderViewController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Screen.h"
#include "plugins/document-viewer/screens/TDVReaderMainToolbar.h"
#include "plugins/document-viewer/screens/TDVThumbsViewController.h"

namespace vellora {

std::shared_ptr<TDVReaderViewController> TDVReaderViewController::initWithReaderDocument(
    const std::shared_ptr<ReaderDocument>& document, platform::Json options,
    LinkHandler linkHandler) {
    if (!document) {
        return nullptr;
    }
    return std::make_shared<TDVReaderViewController>(document, std::move(options),
                                                     std::move(linkHandler));
}

TDVReaderViewController::TDVReaderViewController(std::shared_ptr<ReaderDocument> document,
                                                 platform::Json options, LinkHandler linkHandler)
    : ReaderViewController(std::move(document)),
      linkHandler_(std::move(linkHandler)),
      viewerOptions_(std::move(options)) {
}

void TDVReaderViewController::viewDidLoad() {
    ReaderViewController::viewDidLoad();
    // Values set through the setters before loading are dropped here, which keeps the mode in step
    // with the new toolbar, whose control starts at segment 0.
    pagesPerScreen_ = 1;
    viewMode_ = SinglePage;
    const auto insets = platform::Screen::main().safeAreaInsets();
    const platform::Rect bounds = view()->bounds();
    buildView(TDVReaderMainToolbar::initWithFrame(
        platform::Rect{{bounds.minX(), insets.top}, {bounds.width(), kToolbarHeight}}, document_,
        viewerOptions_));
}

void TDVReaderViewController::tappedInToolbarShowControl(ReaderMainToolbar&,
                                                         platform::SegmentedControl& control) {
    switch (control.selectedSegmentIndex()) {
        case 0:
            pagesPerScreen_ = 1;
            viewMode_ = SinglePage;
            platform::Log::info("[pdfviewer] single page");
            break;
        case 1:
            pagesPerScreen_ = 2;
            viewMode_ = DoublePage;
            platform::Log::info("[pdfviewer] double page");
            break;
        case 2:
            // Cover mode counts one page per screen, just like single mode, so only viewMode_
            // tells the two apart.
            pagesPerScreen_ = 1;
            viewMode_ = CoverPage;
            platform::Log::info("[pdfviewer] cover mode");
            break;
        default:
            // An index outside the three segments leaves the mode and the layout untouched.
            return;
    }
    handleLandscapeDoublePage();
    lastAppearSize_ = platform::Size{};
    // A two-page document in double mode fits on one screen (2 >= 2), so there is nothing to page
    // through.
    if (pagesPerScreen_ >= pageCount()) {
        mainPagebar_->hidePagebar();
    }
}

void TDVReaderViewController::handleLink(const std::string& linkText,
                                         std::function<void()> defaultAction) {
    if (linkHandler_) {
        // The handler takes over the default action, which then runs only if the handler calls it.
        linkHandler_(linkText, std::move(defaultAction));
    } else {
        defaultAction();
    }
}

std::shared_ptr<ThumbsViewController> TDVReaderViewController::makeThumbsViewController() {
    return TDVThumbsViewController::initWithReaderDocument(document_, viewerOptions_);
}

}  // namespace vellora
