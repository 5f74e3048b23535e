/*
 * Shows a strip of page thumbnails and turns touches on it into page changes. build makes the
 * number box and the track; layoutSubviews centres the track, spreads small thumbnails over the
 * document and places the larger one for the current page. While a finger moves, the label and the
 * larger thumbnail follow at once, but the delegate is asked for a page only after a pause or on
 * release. The track control's tag carries the page under the finger between the touch handlers
 * and the timer.
 */
#include "plugins/document-viewer/screens/ReaderMainPagebar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "platform/foundation/Bundle.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"
#include "plugins/document-viewer/model/ReaderViewerOptions.h"

namespace vellora {
namespace {

using platform::Rect;

// Room left free at each end of the bar when layoutSubviews counts the slots.
constexpr double kBarInset = 4;
constexpr platform::Size kNumberBox{96, 30};

// Rounds to the nearest millisecond, so a product just below a whole number does not lose one.
std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// The translation's "%i" (or "%d") conversions take the numbers in order; anything
// else in it stays as written, so a translation cannot make the formatting misbehave.
std::string formatPages(const std::string& format, std::int64_t page, std::int64_t pages) {
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // For page 3 of 12, "%i / %i" becomes "3 / 12". A third conversion, or a '%' at the very
        // end, is copied as text.
        if (format[i] == '%' && i + 1 < format.size() &&
            (format[i + 1] == 'i' || format[i + 1] == 'd') && used < 2) {
            out += std::to_string(used++ == 0 ? page : pages);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

ReaderMainPagebar::ReaderMainPagebar(Rect frame, std::shared_ptr<ReaderDocument> document)
    : ToolbarView(frame), document_(std::move(document)) {
    setHairlineEdge(HairlineEdge::Top);
    setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                        platform::AutoresizingMask::FlexibleTopMargin);
    // The page number box sits above the bar.
    setClipsToBounds(false);
}

ReaderMainPagebar::~ReaderMainPagebar() = default;

// Must run once the bar is owned by a shared pointer: the handlers rely on weak_from_this, which
// is still empty in the constructor.
void ReaderMainPagebar::build() {
    const Rect b = bounds();
    // The box is 30 high, so these offsets leave a gap of 32 or 16 points between it and the bar.
    const double above = ReaderViewerOptions::isTablet() ? 62 : 46;
    pageNumberView_ = std::make_shared<platform::View>(
        Rect{{std::trunc((b.width() - kNumberBox.width) / 2), -above}, kNumberBox});
    pageNumberView_->setBackgroundColor(platform::Color{0, 0, 0, 0.4});
    pageNumberView_->setUserInteractionEnabled(false);
    pageNumberView_->setAutoresizingMask(platform::AutoresizingMask::FlexibleLeftMargin |
                                         platform::AutoresizingMask::FlexibleRightMargin);
    pageNumberLabel_ = std::make_shared<platform::Label>(
        Rect{{4, 2}, {kNumberBox.width - 8, kNumberBox.height - 4}});
    pageNumberLabel_->setTextColor(platform::Color::white());
    pageNumberLabel_->setFontSize(16);
    pageNumberLabel_->setShadowColor(platform::Color::black());
    pageNumberLabel_->setShadowOffset(platform::Size{0, 1});
    pageNumberLabel_->setTextAlignment(platform::TextAlignment::Center);
    pageNumberLabel_->setAdjustsFontSizeToFitWidth(true);
    pageNumberLabel_->setMinimumScaleFactor(0.75);
    pageNumberView_->addSubview(pageNumberLabel_);
    addSubview(pageNumberView_);

    trackControl_ = std::make_shared<ReaderTrackControl>(b);
    std::weak_ptr<View> weak = weak_from_this();
    // Adapts a member function to a control handler. The bar holds the control, so a strong
    // capture would form a cycle; with the weak one, an event after the bar has gone is dropped.
    const auto handler = [weak](void (ReaderMainPagebar::*member)(ReaderTrackControl&)) {
        return [weak, member](platform::Control& sender, unsigned) {
            if (const auto self = std::static_pointer_cast<ReaderMainPagebar>(weak.lock())) {
                ((*self).*member)(static_cast<ReaderTrackControl&>(sender));
            }
        };
    };
    trackControl_->addTarget(platform::ControlEvent::TouchDown,
                             handler(&ReaderMainPagebar::trackViewTouchDown));
    trackControl_->addTarget(platform::ControlEvent::ValueChanged,
                             handler(&ReaderMainPagebar::trackViewValueChanged));
    trackControl_->addTarget(
        platform::ControlEvent::TouchUpInside | platform::ControlEvent::TouchUpOutside,
        handler(&ReaderMainPagebar::trackViewTouchUp));
    addSubview(trackControl_);
    updatePageNumberText(documentPage());
    setNeedsLayout();
}

std::int64_t ReaderMainPagebar::pageCount() const {
    // A missing document and an unknown or negative count all give 0, which later means no slots.
    return document_ ? std::max<std::int64_t>(0, document_->pageCount().value_or(0)) : 0;
}

std::int64_t ReaderMainPagebar::documentPage() const {
    return document_ ? document_->pageNumber().value_or(1) : 1;
}

void ReaderMainPagebar::layoutSubviews() {
    ToolbarView::layoutSubviews();
    // Layout may come before build has made the track.
    if (!trackControl_) {
        return;
    }
    const Rect b = bounds();
    const double innerWidth = b.width() - 2 * kBarInset;
    const double h = b.height();
    const std::int64_t n = pageCount();
    // One slot for each whole pitch that fits between the insets, but no more slots than pages.
    const std::int64_t slots = std::max<std::int64_t>(
        0, std::min<std::int64_t>(n, static_cast<std::int64_t>(innerWidth / kThumbPitch)));
    // With no slots the formula gives -2, which the maximum turns into an empty track.
    const double trackWidth = std::max(0.0, static_cast<double>(slots) * kThumbPitch - 2);
    trackControl_->setFrame(Rect{{std::trunc((b.width() - trackWidth) / 2), 0}, {trackWidth, h}});

    // Made once, and before the small thumbnails, because those are inserted below it.
    if (!pageThumbView_) {
        pageThumbView_ = ReaderPagebarThumb::initWithFrame(
            Rect{{0, std::trunc((h - kPageThumbSize.height) / 2)}, kPageThumbSize}, false);
        trackControl_->addSubview(pageThumbView_);
    }
    updatePageThumbView(documentPage());

    // Spreads the slots from the first page to the last. With 100 pages and 11 slots the step is
    // 10, giving pages 1, 11, 21 and so on; the last slot computes 101 and is cut to 100. The step
    // stays above 1 when there are more than two slots, so no page appears twice.
    const double step = slots > 2 ? static_cast<double>(n) / static_cast<double>(slots - 1)
                                  : static_cast<double>(n);
    std::map<std::int64_t, std::shared_ptr<ReaderPagebarThumb>> used;
    const double y = std::trunc((h - kMiniThumbSize.height) / 2);
    for (std::int64_t i = 0; i < slots; ++i) {
        const std::int64_t page =
            std::min(n, static_cast<std::int64_t>(step * static_cast<double>(i) + 1));
        const Rect frame{{kThumbPitch * static_cast<double>(i), y}, kMiniThumbSize};
        auto it = miniThumbViews_.find(page);
        std::shared_ptr<ReaderPagebarThumb> thumb;
        // A thumbnail already made for this page is moved and shown again, without another
        // request.
        if (it != miniThumbViews_.end()) {
            thumb = it->second;
            thumb->setFrame(frame);
            thumb->setHidden(false);
        } else {
            thumb = ReaderPagebarThumb::initWithFrame(frame, true);
            trackControl_->insertSubviewBelowSubview(thumb, pageThumbView_);
            if (document_) {
                const auto request = ReaderThumbRequest::newForView(
                    thumb, document_->pdfDocumentRef(), document_->guid(), page, kMiniThumbSize);
                if (auto image = ReaderThumbCache::sharedInstance().thumbRequest(request, false)) {
                    thumb->showImage(std::move(image));
                }
            }
        }
        used[page] = thumb;
    }
    // Thumbnails that have no slot at this width are hidden but kept under their page, so a later
    // layout can use them again.
    for (auto& [page, thumb] : miniThumbViews_) {
        if (used.count(page) == 0) {
            thumb->setHidden(true);
            used[page] = thumb;
        }
    }
    miniThumbViews_ = std::move(used);
}

void ReaderMainPagebar::updatePageThumbView(std::int64_t page) {
    if (!pageThumbView_ || !trackControl_) {
        return;
    }
    const std::int64_t n = pageCount();
    // A single page leaves the thumbnail where it is and avoids dividing by zero. With 200 points
    // of free track and 11 pages, page 6 lands at 200 * 5 / 10 = 100.
    if (n > 1) {
        const double trackWidth = trackControl_->bounds().width();
        Rect frame = pageThumbView_->frame();
        // Multiplying first keeps whole results exact (the last page ends the track).
        frame.origin.x = std::trunc((trackWidth - kPageThumbSize.width) *
                                    static_cast<double>(page - 1) / static_cast<double>(n - 1));
        pageThumbView_->setFrame(frame);
    }
    // The tag remembers the page last requested, so repeated layouts move the thumbnail without
    // asking for its image again.
    if (page != pageThumbView_->tag()) {
        pageThumbView_->setTag(static_cast<int>(page));
        pageThumbView_->reuse();
        if (document_) {
            const auto request =
                ReaderThumbRequest::newForView(pageThumbView_, document_->pdfDocumentRef(),
                                               document_->guid(), page, kPageThumbSize);
            pageThumbView_->showImage(
                ReaderThumbCache::sharedInstance().thumbRequest(request, true));
        }
    }
}

void ReaderMainPagebar::updatePageNumberText(std::int64_t page) {
    // The label's tag holds the page it shows, so the text is rebuilt only when the page changes.
    if (!pageNumberLabel_ || page == pageNumberLabel_->tag()) {
        return;
    }
    const std::string format =
        platform::Bundle::mainBundle().localizedStringForKey("%i / %i", "", "");
    pageNumberLabel_->setText(formatPages(format, page, pageCount()));
    pageNumberLabel_->setTag(static_cast<int>(page));
}

void ReaderMainPagebar::updatePagebar() {
    // A hidden bar needs no update, since showPagebar refreshes the label and the thumbnail before
    // it appears.
    if (isHidden()) {
        return;
    }
    const std::int64_t page = documentPage();
    updatePageNumberText(page);
    updatePageThumbView(page);
}

void ReaderMainPagebar::hidePagebar() {
    if (isHidden()) {
        return;
    }
    const auto self = shared_from_this();
    std::weak_ptr<View> weak = self;
    // Hidden is set only when the fade completes, as setting it at once would cut the fade off.
    // Until then isHidden still reports false.
    View::animateWithDuration(
        kHideDuration, [self] { self->setAlpha(0); },
        [weak](bool) {
            if (const auto bar = weak.lock()) {
                bar->setHidden(true);
            }
        });
}

void ReaderMainPagebar::showPagebar() {
    if (!isHidden()) {
        return;
    }
    // Brings the contents up to the current page while the bar is still hidden, so that no old
    // page number shows during the fade in.
    const std::int64_t page = documentPage();
    updatePageNumberText(page);
    updatePageThumbView(page);
    setHidden(false);
    const auto self = shared_from_this();
    View::animateWithDuration(kHideDuration, [self] { self->setAlpha(1); });
}

std::int64_t ReaderMainPagebar::trackViewPage(const ReaderTrackControl& control) const {
    const std::int64_t n = pageCount();
    const double width = control.bounds().width();
    // No pages or no width would make the division below meaningless, so page 1 is returned.
    if (n < 1 || width <= 0) {
        return 1;
    }
    // Each page gets an equal share of the track. With 10 pages on 200 points, a value of 45 is
    // page 3; a value of 200 computes 11 and is clamped to 10.
    const auto page =
        static_cast<std::int64_t>(control.value() / (width / static_cast<double>(n))) + 1;
    return std::clamp<std::int64_t>(page, 1, n);
}

void ReaderMainPagebar::restartTrackTimer() {
    std::weak_ptr<View> weak = weak_from_this();
    // Assigning a new timer drops the pending one, so a page is requested only when the finger has
    // stayed on it for kTrackDelay.
    trackTimer_ = std::make_unique<platform::Timer>(milliseconds(kTrackDelay), false, [weak] {
        if (const auto self = std::static_pointer_cast<ReaderMainPagebar>(weak.lock())) {
            self->trackTimerFired();
        }
    });
}

void ReaderMainPagebar::stopTimers() {
    trackTimer_.reset();
    enableTimer_.reset();
}

void ReaderMainPagebar::trackViewTouchDown(ReaderTrackControl& control) {
    const std::int64_t page = trackViewPage(control);
    // A touch on the current page has nothing to preview or request, so no timer starts.
    if (page != documentPage()) {
        updatePageNumberText(page);
        updatePageThumbView(page);
        restartTrackTimer();
    }
    // Recorded even for the current page, because the move and release handlers compare against
    // it.
    control.setTag(static_cast<int>(page));
}

void ReaderMainPagebar::trackViewValueChanged(ReaderTrackControl& control) {
    const std::int64_t page = trackViewPage(control);
    // Movement within one page's share of the track is ignored and so does not restart the wait.
    if (page != control.tag()) {
        updatePageNumberText(page);
        updatePageThumbView(page);
        control.setTag(static_cast<int>(page));
        restartTrackTimer();
    }
}

void ReaderMainPagebar::trackTimerFired() {
    trackTimer_.reset();
    // Nothing is requested if the document is already at the page under the finger.
    if (trackControl_ && trackControl_->tag() != documentPage()) {
        gotoPage(trackControl_->tag());
    }
}

void ReaderMainPagebar::trackViewTouchUp(ReaderTrackControl& control) {
    // Release makes the request itself, so the pending timer is dropped to avoid a second one.
    trackTimer_.reset();
    if (control.tag() != documentPage()) {
        // The track is disabled before the page is requested and stays so for kEnableDelay, which
        // keeps a new touch from starting another jump meanwhile.
        control.setUserInteractionEnabled(false);
        control.setEnabled(false);
        gotoPage(control.tag());
        std::weak_ptr<View> weak = weak_from_this();
        enableTimer_ = std::make_unique<platform::Timer>(milliseconds(kEnableDelay), false, [weak] {
            if (const auto self = std::static_pointer_cast<ReaderMainPagebar>(weak.lock())) {
                self->enableTimer_.reset();
                self->trackControl_->setUserInteractionEnabled(true);
                self->trackControl_->setEnabled(true);
            }
        });
    }
    // Comes after gotoPage has read the tag. trackViewPage returns at least 1, so 0 matches no
    // page and marks that no touch is being tracked.
    control.setTag(0);
}

void ReaderMainPagebar::gotoPage(std::int64_t page) {
    // The delegate is held weakly; once it has gone, the request is dropped.
    if (const auto target = delegate.lock()) {
        target->pagebarGotoPage(*this, page);
    }
}

void ReaderMainPagebar::didMoveToSuperview() {
    ToolbarView::didMoveToSuperview();
    // A bar taken out of its superview must not ask for a page later, so its pending timers are
    // dropped.
    if (!superview()) {
        stopTimers();
    }
}

}  // namespace vellora
