/*
 * Shows a document as a sideways paging strip and keeps the page, zoom, bars and document record
 * in step. Opening starts in showDocumentOnce, which posts showDocument to the main queue; from
 * there page jumps go through showDocumentPage, which moves the strip, while layoutContentViews
 * builds and drops content views around the offset. Taps and keys animate the strip instead, and
 * handleScrollViewDidEnd records the page once it rests. currentPage_ is a page number, but
 * minimumPage_, maximumPage_ and the keys of contentViews_ are screen numbers, joined by
 * screenOfPage and pageOfScreen. buildView has to run before the document can be shown, on a
 * controller already owned by a shared_ptr.
 */
#include "plugins/document-viewer/screens/ReaderViewController.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/DocumentServices.h"
#include "platform/system/SystemServices.h"
#include "platform/ui/AnimationClock.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Screen.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/document-viewer/screens/TDVReaderContentViewDoublePage.h"
#include "plugins/document-viewer/screens/TDVReaderMainPagebar.h"
#include "plugins/document-viewer/screens/TDVReaderMainToolbar.h"

namespace vellora {
namespace {

using platform::Point;
using platform::Rect;

// Keys of contentViews_ are decimal text, turned back into numbers with std::stoll. The map
// therefore sorts "10" before "2", so loops over it must not count on screen order.
std::string screenKey(std::int64_t screen) {
    return std::to_string(screen);
}

}  // namespace

std::shared_ptr<ReaderViewController> ReaderViewController::initWithReaderDocument(
    const std::shared_ptr<ReaderDocument>& document) {
    if (!document) {
        return nullptr;
    }
    // The object has to live in a shared_ptr, because buildView and the posted callbacks call
    // shared_from_this().
    return std::make_shared<ReaderViewController>(document);
}

ReaderViewController::ReaderViewController(std::shared_ptr<ReaderDocument> document)
    : document_(std::move(document)) {
    // Every idiom except Phone takes the tablet values.
    const bool tablet =
        platform::Screen::main().profile().idiom != platform::UserInterfaceIdiom::Phone;
    userInterfaceIdiom_ = tablet ? 1 : 0;
    // Half the gap between two neighbouring screens: pages end up 16 points apart on a tablet and
    // 8 on a phone.
    scrollViewOutset_ = tablet ? 8 : 4;
    if (document_) {
        document_->updateDocumentProperties();
        ReaderThumbCache::touchThumbCacheWithGUID(document_->guid());
    }
}

ReaderViewController::~ReaderViewController() {
    // Weak pointers to this controller have already expired here, so a notification handler that
    // runs late fails its lock and does nothing.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The number of screens in the strip. With 5 pages, DoublePage gives (5 + 1) / 2 = 3 and CoverPage
// gives 5 / 2 + 1 = 3; with 6 pages they give 3 and 4.
std::int64_t ReaderViewController::screenCount(std::int32_t mode, std::int64_t pages) {
    // Without this check CoverPage would report one screen for an empty document, since 0 / 2 + 1
    // is 1.
    if (pages < 1) {
        return 0;
    }
    switch (mode) {
        case DoublePage:
            return (pages + 1) / 2;
        case CoverPage:
            return pages / 2 + 1;
        default:
            return pages;
    }
}

// Integer division puts both pages of a pair on one screen: pages 3 and 4 give screen 2 in
// DoublePage, pages 2 and 3 give screen 2 in CoverPage. The page is not range-checked;
// showDocumentPage checks the resulting screen.
std::int64_t ReaderViewController::screenOfPage(std::int32_t mode, std::int64_t page) {
    switch (mode) {
        case DoublePage:
            return (page + 1) / 2;
        case CoverPage:
            return page / 2 + 1;
        default:
            return page;
    }
}

// Picks one page to stand for a screen. DoublePage takes the second of the pair, so screen 2 gives
// 4, and with 5 pages screen 3 gives min(6, 5) = 5. CoverPage takes the first, so screen 3 gives
// 4. For a screen within the strip, screenOfPage leads back to the same screen.
std::int64_t ReaderViewController::pageOfScreen(std::int32_t mode, std::int64_t screen,
                                                std::int64_t pages) {
    switch (mode) {
        case DoublePage:
            return screen <= 1 ? 1 : std::min(2 * screen, pages);
        case CoverPage:
            return screen <= 1 ? 1 : std::min(2 * screen - 2, pages);
        default:
            return screen;
    }
}

// Zero stands for both no document and a document whose page count is not known.
std::int64_t ReaderViewController::pageCount() const {
    return document_ ? document_->pageCount().value_or(0) : 0;
}

// Makes only an empty root view. theScrollView_ stays null until buildView runs, which is why many
// methods test it first.
void ReaderViewController::loadView() {
    setView(std::make_shared<platform::View>(platform::Screen::main().bounds()));
}

// Subviews are added from back to front: strip, toolbar, page bar, status strip. The toolbar is
// passed in so that a subclass can supply its own kind, and it must not be null.
void ReaderViewController::buildView(std::shared_ptr<ReaderMainToolbar> toolbar) {
    const auto root = view();
    root->setBackgroundColor(platform::Color{0.5, 0.5, 0.5, 1});
    const Rect bounds = root->bounds();
    const auto insets = platform::Screen::main().safeAreaInsets();
    const double top = insets.top;
    // Clamped so that safe-area insets larger than the root cannot give a negative height.
    const double height = std::max(0.0, bounds.height() - insets.top - insets.bottom);
    using platform::AutoresizingMask;

    // The strip is wider than the root by the outset on both sides, and addContentView insets each
    // page by the same amount. With a 400-point root and an outset of 4, the strip starts at -4
    // and pages in steps of 408, so a resting page fills exactly 400 points and the gap stays off
    // screen.
    theScrollView_ = std::make_shared<platform::ScrollView>(
        Rect{{bounds.minX() - scrollViewOutset_, top},
             {bounds.width() + 2 * scrollViewOutset_, height}});
    theScrollView_->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                        AutoresizingMask::FlexibleHeight);
    theScrollView_->setPagingEnabled(true);
    theScrollView_->setShowsHorizontalScrollIndicator(false);
    theScrollView_->setShowsVerticalScrollIndicator(false);
    theScrollView_->setScrollsToTop(false);
    theScrollView_->setBackgroundColor(platform::Color{0, 0, 0, 0});
    theScrollView_->setDelegate(
        std::dynamic_pointer_cast<platform::ScrollViewDelegate>(shared_from_this()));
    root->addSubview(theScrollView_);

    const auto self = std::static_pointer_cast<ReaderViewController>(shared_from_this());
    mainToolbar_ = std::move(toolbar);
    mainToolbar_->setAutoresizingMask(AutoresizingMask::FlexibleWidth);
    // A weak reference, because the controller owns the toolbar and a strong one back would keep
    // both alive.
    mainToolbar_->delegate = std::weak_ptr<ReaderMainToolbarDelegate>(self);
    root->addSubview(mainToolbar_);

    // The bar sits on the bottom of the usable area.
    mainPagebar_ = TDVReaderMainPagebar::initWithFrame(
        Rect{{bounds.minX(), top + height - kPagebarHeight}, {bounds.width(), kPagebarHeight}},
        document_);
    mainPagebar_->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                      AutoresizingMask::FlexibleTopMargin);
    mainPagebar_->delegate = std::weak_ptr<ReaderMainPagebarDelegate>(self);
    root->addSubview(mainPagebar_);
    // There is nothing to navigate when all pages fit on one screen. handleSingleTap makes the
    // same comparison before it shows the bar, so the two conditions have to change together.
    if (pagesPerScreen() >= pageCount()) {
        mainPagebar_->setHidden(true);
    }

    // The status area: the page never shows through it.
    statusStrip_ = std::make_shared<platform::View>(Rect{{0, 0}, {bounds.width(), top}});
    statusStrip_->setBackgroundColor(platform::Color::black());
    statusStrip_->setAutoresizingMask(AutoresizingMask::FlexibleWidth);
    root->addSubview(statusStrip_);

    // On the strip, so taps on the bars never reach them.
    std::weak_ptr<ReaderViewController> weak = self;
    // The controller owns its recognisers, so their handlers hold it weakly; a strong capture
    // would form a cycle and the controller would never be freed.
    singleTap_ = std::make_shared<platform::TapGestureRecognizer>(
        [weak](platform::GestureRecognizer& recognizer) {
            if (const auto controller = weak.lock()) {
                controller->handleSingleTap(recognizer);
            }
        });
    const auto doubleTap = [weak](platform::GestureRecognizer& recognizer) {
        if (const auto controller = weak.lock()) {
            controller->handleDoubleTap(recognizer);
        }
    };
    doubleTap_ = std::make_shared<platform::TapGestureRecognizer>(doubleTap);
    doubleTap_->setNumberOfTapsRequired(2);
    // Shares the handler of doubleTap_. handleDoubleTap compares addresses to tell them apart, as
    // only the one-finger tap zooms.
    twoFingerDoubleTap_ = std::make_shared<platform::TapGestureRecognizer>(doubleTap);
    twoFingerDoubleTap_->setNumberOfTapsRequired(2);
    twoFingerDoubleTap_->setNumberOfTouchesRequired(2);
    // The single tap waits until a double tap is ruled out; otherwise a double tap at an edge
    // would also run the single-tap page turn.
    singleTap_->requireGestureRecognizerToFail(doubleTap_);
    theScrollView_->addGestureRecognizer(singleTap_);
    theScrollView_->addGestureRecognizer(doubleTap_);
    theScrollView_->addGestureRecognizer(twoFingerDoubleTap_);

    contentViews_.clear();
    // Starts the kBarsShowDelay period at build time, as if the bars had just been hidden.
    lastHideTime_ = platform::AnimationClock::now();
    minimumPage_ = 1;
    // One screen per page to begin with. handleLandscapeDoublePage replaces this with the screen
    // count of the current mode.
    maximumPage_ = pageCount();

    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {platform::UIApplicationWillResignActiveNotification,
                             platform::UIApplicationWillTerminateNotification}) {
        center.addObserver(std::weak_ptr<const void>(self), name, nullptr,
                           [weak](const platform::Notification&) {
                               if (const auto controller = weak.lock()) {
                                   controller->applicationWillResign();
                               }
                           });
    }
}

// A zero content size means the document has not been shown. viewWillAppear and viewDidAppear both
// call this and may both post before either task runs, so the posted task tests the size again and
// the second one does nothing.
void ReaderViewController::showDocumentOnce() {
    if (!theScrollView_ || theScrollView_->contentSize() != platform::Size{}) {
        return;
    }
    std::weak_ptr<ReaderViewController> weak =
        std::static_pointer_cast<ReaderViewController>(shared_from_this());
    platform::MainQueue::post([weak] {
        const auto controller = weak.lock();
        if (controller && controller->theScrollView_->contentSize() == platform::Size{}) {
            controller->showDocument();
        }
    });
}

void ReaderViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    showDocumentOnce();
}

void ReaderViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The view has its final size already: the first page's tiles are drawn while the
    // viewer fades in, not after.
    showDocumentOnce();
    const platform::Size size = view()->bounds().size;
    // Catches a size change that happened while another view covered this one. A zero
    // lastAppearSize_ means there is nothing to compare with, as on the first appearance.
    if (lastAppearSize_ != platform::Size{} && lastAppearSize_ != size && theScrollView_) {
        updateContentViews(*theScrollView_);
    }
    // Used up after one comparison; viewWillDisappear records a fresh size.
    lastAppearSize_ = platform::Size{};
}

void ReaderViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    view()->setBackgroundColor(platform::Color::black());
    lastAppearSize_ = view()->bounds().size;
}

void ReaderViewController::viewWillTransitionToSize(platform::Size size) {
    ViewController::viewWillTransitionToSize(size);
    if (!theScrollView_) {
        return;
    }
    if (userInterfaceIdiom_ == 1 && printInteraction_) {
        platform::DocumentServices::dismissPrintDialog();
    }
    // Until the new layout is done, offsets and bounds may not belong together, and scroll events
    // would make layoutContentViews drop or build the wrong screens.
    ignoreDidScroll_ = true;
    // The window takes the new size after this call: lay out once it has.
    std::weak_ptr<ReaderViewController> weak =
        std::static_pointer_cast<ReaderViewController>(shared_from_this());
    platform::MainQueue::post([weak] {
        const auto controller = weak.lock();
        if (!controller) {
            return;
        }
        // A document not shown yet needs no new layout: showDocument will use the size current
        // when it runs.
        if (controller->theScrollView_->contentSize() != platform::Size{}) {
            // In single-page mode the live views only need new frames; the two-page modes build
            // theirs again from the current page.
            if (controller->viewMode() == SinglePage) {
                controller->updateContentViews(*controller->theScrollView_);
            } else {
                controller->handleLandscapeDoublePage();
            }
            // The layout now matches the new size, so viewWillAppear need not repeat it.
            controller->lastAppearSize_ = platform::Size{};
        }
        controller->ignoreDidScroll_ = false;
    });
}

void ReaderViewController::showDocument() {
    ReaderThumbCache::sharedInstance().removeAllObjects();
    // A document without a recorded page opens at page 1.
    const std::int64_t page = document_->pageNumber().value_or(1);
    if (viewMode() == SinglePage) {
        updateContentSize(*theScrollView_);
        showDocumentPage(page);
    } else {
        // Set first, because handleLandscapeDoublePage takes its page from currentPage_ and
        // returns at once when that is 0.
        currentPage_ = page;
        handleLandscapeDoublePage();
    }
    document_->setLastOpen(platform::Date::timeIntervalSinceReferenceDate());
}

// maximumPage_ counts screens, so 10 screens in a 408-point strip make 4080 points. The height
// equals the bounds, which leaves nothing to scroll vertically.
void ReaderViewController::updateContentSize(platform::ScrollView& scrollView) {
    const double width = scrollView.bounds().width();
    const double height = scrollView.bounds().height();
    scrollView.setContentSize(platform::Size{width * static_cast<double>(maximumPage_), height});
}

// Puts every live screen but the given one back to its unzoomed state, so a page is not found
// still magnified when the user returns to it.
void ReaderViewController::resetZoomExceptScreen(std::int64_t screen) {
    for (const auto& [key, contentView] : contentViews_) {
        if (key != screenKey(screen)) {
            contentView->zoomResetAnimated(false);
        }
    }
}

void ReaderViewController::setBookmarkStateAndPagebar() {
    // Only the recorded page counts. When a DoublePage strip comes to rest on pages 3 and 4 it
    // records page 4, so a bookmark on page 3 does not light the button.
    const bool marked = currentPage_ > 0 &&
                        document_->bookmarks().count(static_cast<std::uint64_t>(currentPage_)) > 0;
    mainToolbar_->setBookmarkState(marked);
    mainPagebar_->updatePagebar();
}

// Jumps without animation. The page is mapped to its screen, the record is updated, and the
// content views follow from the strip's offset.
void ReaderViewController::showDocumentPage(std::int64_t page, bool forceRedraw) {
    if (!theScrollView_) {
        return;
    }
    const std::int64_t screen = screenOfPage(viewMode(), page);
    // handleLandscapeDoublePage has to force this: it has thrown the views away, and for page 1
    // its temporary screen number is also 1, so the call would otherwise end here with an empty
    // strip.
    if (page == currentPage_ && !forceRedraw) {
        return;
    }
    // A page outside the strip is ignored before anything changes, so currentPage_ and the
    // document record keep their values.
    if (screen < minimumPage_ || screen > maximumPage_) {
        return;
    }
    currentPage_ = page;
    document_->setPageNumber(page);
    const Point target{theScrollView_->bounds().width() * static_cast<double>(screen - 1), 0};
    // Moving the offset leads to layoutContentViews through scrollViewDidScroll. An unchanged
    // offset brings no scroll event, for example when going from page 3 to 4 on one DoublePage
    // screen, so the layout is called directly.
    if (theScrollView_->contentOffset() != target) {
        theScrollView_->setContentOffset(target);
    } else {
        layoutContentViews(*theScrollView_);
    }
    resetZoomExceptScreen(screen);
    setBookmarkStateAndPagebar();
}

// Keeps the visible screens and one neighbour on either side. With a width of 400 and x = 800,
// screen 3 is at rest: first is 800 / 400 = 2 and last is 1199 / 400 + 2 = 4. In mid-drag at x =
// 1000 the range grows to 2 through 5.
void ReaderViewController::layoutContentViews(platform::ScrollView& scrollView) {
    const double width = scrollView.bounds().width();
    // Guards the divisions by width below; a strip without screens has nothing to lay out either.
    if (width <= 0 || maximumPage_ < 1) {
        return;
    }
    const double x = scrollView.contentOffset().x;
    const std::int64_t first =
        std::max<std::int64_t>(minimumPage_, static_cast<std::int64_t>(std::trunc(x / width)));
    const std::int64_t last = std::min<std::int64_t>(
        static_cast<std::int64_t>(std::trunc((x + width - 1) / width)) + 2, maximumPage_);

    // Screens that left the range go before new ones are built, which limits how many views exist
    // at once. erase returns the next valid iterator, so the loop must not advance it again.
    for (auto it = contentViews_.begin(); it != contentViews_.end();) {
        const std::int64_t screen = std::stoll(it->first);
        if (screen < first || screen > last) {
            it->second->removeFromSuperview();
            it = contentViews_.erase(it);
        } else {
            ++it;
        }
    }

    std::vector<std::int64_t> missing;
    for (std::int64_t screen = first; screen <= last; ++screen) {
        if (contentViews_.count(screenKey(screen)) == 0) {
            missing.push_back(screen);
        }
    }
    // The screen the user looks at first.
    if (missing.size() == 3) {
        // After a jump to screen 3 the list is 2, 3, 4 and becomes 3, 4, 2: the current screen,
        // then the next, then the previous.
        missing = {missing[1], missing[2], missing[0]};
    } else if (missing.size() == 2 && maximumPage_ >= 3 && missing.back() == maximumPage_) {
        // At the end of the strip the current screen is the second of the two: 9, 10 of 10 becomes
        // 10, 9. At the start, 1, 2 is already in the right order.
        std::reverse(missing.begin(), missing.end());
    }
    for (const std::int64_t screen : missing) {
        addContentView(scrollView, screen);
    }
}

void ReaderViewController::addContentView(platform::ScrollView& scrollView, std::int64_t screen) {
    const double width = scrollView.bounds().width();
    // With a strip width of 408 and an outset of 4, screen 2 starts at 412 and is 400 wide.
    // updateContentViews repeats this formula, so both must change together.
    const Rect frame{{width * static_cast<double>(screen - 1) + scrollViewOutset_, 0},
                     {std::max(0.0, width - 2 * scrollViewOutset_), scrollView.bounds().height()}};
    const auto pdf = document_->pdfDocumentRef();
    const std::int64_t pages = pageCount();
    std::shared_ptr<ReaderContentView> contentView;
    std::int64_t page = screen;
    switch (viewMode()) {
        case DoublePage: {
            // The first page of the pair, so screen 3 starts at page 5. This differs from
            // pageOfScreen, which records the second page of the same screen.
            page = screen == 1 ? 1 : 2 * screen - 1;
            // Layout 1 marks a last screen with a single page left over, such as screen 3 of a
            // 5-page document.
            const int layout = (screen == maximumPage_ && pages % 2 == 1) ? 1 : 0;
            contentView = TDVReaderContentViewDoublePage::initWithFrame(frame, pdf, page, layout);
            break;
        }
        case CoverPage: {
            page = screen == 1 ? 1 : 2 * screen - 2;
            // Layout 2 is the cover alone. The remaining pages - 1 pages form pairs, so an even
            // page count leaves one over: with 6 pages, screen 4 holds only page 6 and gets layout
            // 1.
            const int layout =
                screen == 1 ? 2 : ((screen == maximumPage_ && (pages - 1) % 2 == 1) ? 1 : 0);
            contentView = TDVReaderContentViewDoublePage::initWithFrame(frame, pdf, page, layout);
            break;
        }
        default:
            contentView = ReaderContentView::initWithFrame(frame, pdf, page);
            break;
    }
    // Nothing is stored on failure, so the screen still counts as missing and the next layout pass
    // tries it again.
    if (!contentView) {
        return;
    }
    contentView->setMessage(std::dynamic_pointer_cast<ReaderContentViewDelegate>(
        std::static_pointer_cast<ReaderViewController>(shared_from_this())));
    contentViews_[screenKey(screen)] = contentView;
    scrollView.addSubview(contentView);
    contentView->showPageThumb(pdf, page, document_->guid());
}

// Fits the live views to the strip's present width without creating or removing any itself.
void ReaderViewController::updateContentViews(platform::ScrollView& scrollView) {
    updateContentSize(scrollView);
    const double width = scrollView.bounds().width();
    for (const auto& [key, contentView] : contentViews_) {
        const std::int64_t screen = std::stoll(key);
        contentView->setFrame(
            Rect{{width * static_cast<double>(screen - 1) + scrollViewOutset_, 0},
                 {std::max(0.0, width - 2 * scrollViewOutset_), scrollView.bounds().height()}});
    }
    const Point target{width * static_cast<double>(std::max<std::int64_t>(currentPage_, 1) - 1), 0};
    if (scrollView.contentOffset() != target) {
        scrollView.setContentOffset(target);
    }
    setBookmarkStateAndPagebar();
}

// Rebuilds the strip for the current view mode while staying on the same page. It serves the first
// showing as well as a size change in the two-page modes.
void ReaderViewController::handleLandscapeDoublePage() {
    if (currentPage_ == 0 || !theScrollView_) {
        return;
    }
    const std::int64_t page = currentPage_;
    const std::int64_t pages = pageCount();
    maximumPage_ = pages;
    if (viewMode() == DoublePage) {
        // updateContentViews computes its offset from currentPage_, so the field holds a screen
        // number during that call. Page 5 becomes screen 3 here, and the forced showDocumentPage
        // below puts page 5 back.
        currentPage_ = (page + 1) / 2;
        maximumPage_ = screenCount(DoublePage, pages);
    } else if (viewMode() == CoverPage) {
        currentPage_ = page / 2 + 1;
        maximumPage_ = screenCount(CoverPage, pages);
    }
    for (const auto& [key, contentView] : contentViews_) {
        contentView->removeFromSuperview();
    }
    // Content views are tied to a mode by their first page and layout, so they are dropped rather
    // than moved; showDocumentPage has them built anew.
    contentViews_.clear();
    updateContentViews(*theScrollView_);
    showDocumentPage(page, true);
}

// Null when that screen is not live, for instance before the first layout, so callers have to test
// the result.
std::shared_ptr<ReaderContentView> ReaderViewController::currentContentView() const {
    const auto it = contentViews_.find(screenKey(screenOfPage(viewMode(), currentPage_)));
    return it == contentViews_.end() ? nullptr : it->second;
}

void ReaderViewController::incrementPageNumber() {
    if (!theScrollView_ || minimumPage_ >= maximumPage_) {
        return;
    }
    const std::int64_t screen = screenOfPage(viewMode(), currentPage_);
    if (screen >= maximumPage_) {
        return;
    }
    const double width = theScrollView_->bounds().width();
    // Offsets count from zero, so the current screen number is the index of the next one: from
    // screen 3 the strip moves to 3 * width, screen 4. currentPage_ changes only when the
    // animation ends, so a second call before then aims at the same screen.
    theScrollView_->setContentOffset(Point{width * static_cast<double>(screen), 0}, true);
}

void ReaderViewController::decrementPageNumber() {
    if (!theScrollView_ || minimumPage_ >= maximumPage_) {
        return;
    }
    const std::int64_t screen = screenOfPage(viewMode(), currentPage_);
    if (screen <= minimumPage_) {
        return;
    }
    const double width = theScrollView_->bounds().width();
    // From screen 3 the strip moves to 1 * width, where screen 2 begins.
    theScrollView_->setContentOffset(Point{width * static_cast<double>(screen - 2), 0}, true);
}

void ReaderViewController::handleScrollViewDidEnd(platform::ScrollView& scrollView) {
    const double width = scrollView.bounds().width();
    if (width <= 0) {
        return;
    }
    // Rounds to the nearest screen, so a small offset error does no harm: 810 / 408 is about 1.99,
    // which rounds to 2 and gives screen 3.
    const auto screen =
        static_cast<std::int64_t>(std::llround(scrollView.contentOffset().x / width)) + 1;
    const std::int64_t page = pageOfScreen(viewMode(), screen, pageCount());
    // The strip came back to the page already recorded, so zoom, bookmark button and page bar can
    // stay as they are.
    if (page == currentPage_) {
        return;
    }
    currentPage_ = page;
    document_->setPageNumber(page);
    resetZoomExceptScreen(screen);
    setBookmarkStateAndPagebar();
}

void ReaderViewController::scrollViewDidScroll(platform::ScrollView& scrollView) {
    if (!ignoreDidScroll_) {
        layoutContentViews(scrollView);
    }
}

void ReaderViewController::scrollViewDidEndDecelerating(platform::ScrollView& scrollView) {
    handleScrollViewDidEnd(scrollView);
}

void ReaderViewController::scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) {
    handleScrollViewDidEnd(scrollView);
}

void ReaderViewController::handleLink(const std::string&, std::function<void()> defaultAction) {
    defaultAction();
}

void ReaderViewController::handleSingleTap(platform::GestureRecognizer& recognizer) {
    if (recognizer.state() != platform::GestureRecognizerState::Ended) {
        return;
    }
    const Rect bounds = view()->bounds();
    const Point point = recognizer.locationInView(view().get());
    // Inset at the sides only, so the page-turning strips run the full height. In a 400-point
    // view, x below 48 goes back and x from 352 goes forward.
    const Rect middle = bounds.insetBy(platform::EdgeInsets{0, kTapAreaSize, 0, kTapAreaSize});
    if (middle.contains(point)) {
        const auto contentView = currentContentView();
        const ReaderTarget target =
            contentView ? contentView->processSingleTap(recognizer) : ReaderTarget{};
        if (!std::holds_alternative<std::monostate>(target)) {
            std::weak_ptr<ReaderViewController> weak =
                std::static_pointer_cast<ReaderViewController>(shared_from_this());
            std::function<void()> defaultAction;
            if (const auto* url = std::get_if<platform::URL>(&target)) {
                std::string address = url->absoluteString();
                // An address without a scheme that begins with "www" gets one here, because it
                // could not be opened as a web address otherwise. rfind with position 0 tests the
                // prefix only.
                if (url->scheme().empty() && address.rfind("www", 0) == 0) {
                    address = "http://" + address;
                }
                defaultAction = [address] { platform::Application::shared().openURL(address); };
            } else {
                // A page number is the only kind of target left here. std::get throws on any
                // other, so a new kind of ReaderTarget needs its own branch.
                const std::int64_t page = std::get<std::int64_t>(target);
                // handleLink may be overridden to keep the action and run it later, so the
                // controller is held weakly.
                defaultAction = [weak, page] {
                    if (const auto controller = weak.lock()) {
                        controller->showDocumentPage(page);
                    }
                };
            }
            handleLink(describeTarget(target), std::move(defaultAction));
            return;
        }
        // Scaled like every timer, so the delay keeps its relation to the tap timings.
        const double now = platform::AnimationClock::now();
        // The touch that hides the bars in contentView() can itself end as a single tap. Without
        // the delay that tap would bring them straight back; at a time scale of 1, a tap 0.5
        // seconds after hiding is ignored.
        if (now - lastHideTime_ > kBarsShowDelay * platform::Timer::timeScale() &&
            (mainToolbar_->alpha() < 1 || mainPagebar_->alpha() < 1)) {
            mainToolbar_->showToolbar();
            if (pagesPerScreen() < pageCount()) {
                mainPagebar_->showPagebar();
            }
        }
        return;
    }
    if (point.x >= bounds.width() - kTapAreaSize) {
        incrementPageNumber();
    } else if (point.x < kTapAreaSize) {
        decrementPageNumber();
    }
}

void ReaderViewController::handleDoubleTap(platform::GestureRecognizer& recognizer) {
    if (recognizer.state() != platform::GestureRecognizerState::Ended) {
        return;
    }
    const Rect bounds = view()->bounds();
    const Point point = recognizer.locationInView(view().get());
    // Inset on all four sides, unlike the single tap. A double tap near the top or bottom but away
    // from the sides therefore neither zooms nor turns a page.
    const Rect middle = bounds.insetBy(
        platform::EdgeInsets{kTapAreaSize, kTapAreaSize, kTapAreaSize, kTapAreaSize});
    if (middle.contains(point)) {
        // A two-finger double tap in the middle is swallowed without effect; at the sides it turns
        // pages like the one-finger tap.
        if (&recognizer == doubleTap_.get()) {
            if (const auto contentView = currentContentView()) {
                // Works as a toggle: an unzoomed page zooms in at the tap, and a page at any
                // larger scale goes back.
                if (contentView->zoomScale() <= contentView->minimumZoomScale()) {
                    contentView->zoomIncrement(recognizer);
                } else {
                    contentView->zoomResetAnimated(true);
                }
            }
        }
        return;
    }
    if (point.x >= bounds.width() - kTapAreaSize) {
        incrementPageNumber();
    } else if (point.x < kTapAreaSize) {
        decrementPageNumber();
    }
}

// Hides the bars as soon as a touch begins in the middle of the page, before any tap is
// recognised.
void ReaderViewController::contentView(ReaderContentView&, Point touchesBegan) {
    // With both bars already gone, lastHideTime_ must stay as it is; renewing it on each touch
    // would keep handleSingleTap from ever showing the bars.
    if (mainToolbar_->alpha() <= 0 && mainPagebar_->alpha() <= 0) {
        return;
    }
    const Point point = view()->convertPointFromView(touchesBegan, nullptr);
    const Rect middle = view()->bounds().insetBy(
        platform::EdgeInsets{kTapAreaSize, kTapAreaSize, kTapAreaSize, kTapAreaSize});
    if (middle.contains(point)) {
        mainToolbar_->hideToolbar();
        mainPagebar_->hidePagebar();
        lastHideTime_ = platform::AnimationClock::now();
    }
}

// Returns true for a key it handles, even when nothing changes, such as Left on the first screen
// or Plus without a live content view.
bool ReaderViewController::keyPressed(platform::Key key) {
    if (!theScrollView_) {
        return false;
    }
    switch (key) {
        case platform::Key::Left:
        case platform::Key::Up:
        case platform::Key::PageUp:
            decrementPageNumber();
            return true;
        case platform::Key::Right:
        case platform::Key::Down:
        case platform::Key::PageDown:
            incrementPageNumber();
            return true;
        case platform::Key::Plus:
            if (const auto contentView = currentContentView()) {
                const Rect b = contentView->bounds();
                contentView->zoomIncrement(Point{b.midX(), b.midY()});
            }
            return true;
        case platform::Key::Minus:
            if (const auto contentView = currentContentView()) {
                // Halves the scale but stops at the minimum: from 1.5 with a minimum of 1,
                // max(0.75, 1) gives 1.
                contentView->setZoomScale(
                    std::max(contentView->zoomScale() / 2, contentView->minimumZoomScale()), true);
            }
            return true;
        case platform::Key::Escape:
            closeDocument();
            return true;
        case platform::Key::Space:
        case platform::Key::Return:
        case platform::Key::Tab:
        case platform::Key::BackTab:
            break;
    }
    return false;
}

void ReaderViewController::applicationWillResign() {
    // Archived now because the application may be ended in the background without closeDocument
    // ever running.
    document_->archiveDocumentProperties();
    if (userInterfaceIdiom_ == 1 && printInteraction_) {
        platform::DocumentServices::dismissPrintDialog();
    }
}

// Saves the record first, then cancels this document's thumb work before emptying the cache, so
// that waiting work has less chance to fill it again. The delegate comes last, as it may release
// the controller.
void ReaderViewController::closeDocument() {
    if (printInteraction_) {
        platform::DocumentServices::dismissPrintDialog();
    }
    document_->archiveDocumentProperties();
    ReaderThumbQueue::sharedInstance().cancelOperationsWithGUID(document_->guid());
    ReaderThumbCache::sharedInstance().removeAllObjects();
    if (const auto listener = delegate.lock()) {
        listener->dismissReaderViewController(*this);
    } else {
        // Without a delegate nobody takes the view away: it stays on screen, although the record
        // is archived and the cache emptied.
        platform::Log::format("Delegate must respond to -dismissReaderViewController:");
    }
}

void ReaderViewController::tappedInToolbarDoneButton(ReaderMainToolbar&, platform::Button&) {
    closeDocument();
}

std::shared_ptr<ThumbsViewController> ReaderViewController::makeThumbsViewController() {
    return ThumbsViewController::initWithReaderDocument(document_);
}

void ReaderViewController::tappedInToolbarThumbsButton(ReaderMainToolbar&, platform::Button&) {
    if (printInteraction_) {
        platform::DocumentServices::dismissPrintDialog();
    }
    const auto thumbs = makeThumbsViewController();
    if (!thumbs) {
        return;
    }
    // Picks in the thumbs view come back through thumbsViewControllerGotoPage, and its closing
    // through dismissThumbsViewController.
    thumbs->delegate = std::weak_ptr<ThumbsViewControllerDelegate>(
        std::static_pointer_cast<ReaderViewController>(shared_from_this()));
    thumbs->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    presentViewController(thumbs, false);
}

void ReaderViewController::tappedInToolbarMarkButton(ReaderMainToolbar& toolbar,
                                                     platform::Button&) {
    if (printInteraction_) {
        platform::DocumentServices::dismissPrintDialog();
    }
    // No page has been shown yet, so there is nothing to mark.
    if (currentPage_ < 1) {
        return;
    }
    // Taken by reference, so the toggle changes the document's own set. The record is archived
    // later, on resigning or closing.
    auto& bookmarks = document_->bookmarks();
    const auto page = static_cast<std::uint64_t>(currentPage_);
    const bool marked = bookmarks.count(page) > 0;
    if (marked) {
        bookmarks.erase(page);
    } else {
        bookmarks.insert(page);
    }
    toolbar.setBookmarkState(!marked);
}

void ReaderViewController::tappedInToolbarEmailButton(ReaderMainToolbar&, platform::Button&) {
    if (!platform::SystemServices::canSendMail()) {
        return;
    }
    if (printInteraction_) {
        platform::DocumentServices::dismissPrintDialog();
    }
    const std::string path = document_->filePath();
    std::error_code error;
    // The error_code form reports a missing or unreadable file through error instead of throwing.
    // The limit is exclusive: a file of exactly kMaximumMailSize is refused.
    const auto size = std::filesystem::file_size(path, error);
    if (error || size >= TDVReaderMainToolbar::kMaximumMailSize) {
        return;
    }
    // The attachment goes by path, but only a file that reads is offered.
    std::ifstream file(path, std::ios::binary);
    // Read only to prove that the whole file can be read; the bytes are then discarded. A short
    // read sets the stream's fail state and ends in the log line below, while an empty file
    // passes.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!file || !file.read(bytes.data(), static_cast<std::streamsize>(size))) {
        platform::Log::format("[pdfviewer] cannot read {} for mail", document_->fileName());
        return;
    }
    const std::string name = document_->fileName();
    platform::DocumentServices::composeMail(
        platform::DocumentServices::Mail{name, path, "application/pdf", name});
}

void ReaderViewController::tappedInToolbarPrintButton(ReaderMainToolbar&, platform::Button&) {
    // Both the system and the document itself have to allow printing.
    if (!platform::SystemServices::canPrint() || !document_->canPrint()) {
        return;
    }
    printInteraction_ = true;
    platform::DocumentServices::printDocument(platform::DocumentServices::PrintJob{
        document_->filePath(), document_->password(), document_->fileName(), true, true});
}

void ReaderViewController::tappedInToolbarExportButton(ReaderMainToolbar&, platform::Button&) {
    if (printInteraction_) {
        platform::DocumentServices::dismissPrintDialog();
    }
    documentInteraction_ = true;
    std::weak_ptr<ReaderViewController> weak =
        std::static_pointer_cast<ReaderViewController>(shared_from_this());
    // The completion clears documentInteraction_. It may arrive after the reader has closed, hence
    // the weak pointer.
    platform::DocumentServices::openWith(
        platform::DocumentServices::OpenWith{document_->filePath(), "application/pdf"}, [weak] {
            if (const auto controller = weak.lock()) {
                controller->documentInteraction_ = false;
            }
        });
}

void ReaderViewController::tappedInToolbarShowControl(ReaderMainToolbar&,
                                                      platform::SegmentedControl&) {
}

void ReaderViewController::pagebarGotoPage(ReaderMainPagebar&, std::int64_t page) {
    // The bar sends a page number, not a screen number; showDocumentPage does the mapping and
    // ignores pages outside the strip.
    showDocumentPage(page);
}

void ReaderViewController::thumbsViewControllerGotoPage(ThumbsViewController&, std::int64_t page) {
    // Only moves the strip underneath. The thumbs view stays up until it asks for
    // dismissThumbsViewController.
    showDocumentPage(page);
}

void ReaderViewController::dismissThumbsViewController(ThumbsViewController&) {
    // Without animation, matching the way tappedInToolbarThumbsButton presents it.
    dismissViewControllerAnimated(false);
}

}  // namespace vellora
