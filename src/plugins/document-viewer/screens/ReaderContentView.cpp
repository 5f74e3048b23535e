/*
 * Builds a zoomable view of one page and keeps its fit, centring and zoom limits in step. setUp
 * makes the page, its container and the thumbnail below it, then derives the zoom range from the
 * view and page sizes; later frame changes derive it again. As its own scroll view delegate, the
 * view recentres on zooming and settles the overshoot that zoomIncrement allows. Without a page
 * there is no container, and taps and zoom steps do nothing.
 */
#include "plugins/document-viewer/screens/ReaderContentView.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Screen.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"

namespace vellora {

using platform::EdgeInsets;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// One slot for the whole process, empty until processWidthInset fills it, so that later views fit
// with the same inset.
std::optional<double>& widthInsetSlot() {
    static std::optional<double> inset;
    return inset;
}

bool isPhone() {
    return platform::Screen::main().profile().idiom == platform::UserInterfaceIdiom::Phone;
}

}  // namespace

double ReaderContentView::processWidthInset() {
    auto& inset = widthInsetSlot();
    if (!inset) {
        inset = isPhone() ? 2 * platform::Screen::main().scale() : 0.0;
    }
    return *inset;
}

void ReaderContentView::resetProcessWidthInsetForTesting() {
    widthInsetSlot().reset();
}

std::shared_ptr<ReaderContentView> ReaderContentView::initWithFrame(
    Rect frame, std::shared_ptr<platform::PdfDocument> pdfDocumentRef, std::int64_t page) {
    // setUp runs after construction because applyScrollSettings calls shared_from_this, which
    // needs a shared pointer that already owns the view.
    auto view = std::make_shared<ReaderContentView>(frame);
    view->setUp(std::move(pdfDocumentRef), page);
    return view;
}

ReaderContentView::ReaderContentView(Rect frame)
    : ScrollView(frame), userInterfaceIdiom_(isPhone() ? 0 : 1) {
}

ReaderContentView::~ReaderContentView() = default;

void ReaderContentView::applyScrollSettings() {
    setScrollsToTop(false);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setBackgroundColor(platform::Color::clear());
    setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                        platform::AutoresizingMask::FlexibleHeight);
    setDelegate(std::dynamic_pointer_cast<platform::ScrollViewDelegate>(shared_from_this()));
}

void ReaderContentView::setUp(std::shared_ptr<platform::PdfDocument> document, std::int64_t page) {
    applyScrollSettings();
    theContentPage_ = ReaderContentPage::initWithDocument(document, page);
    if (theContentPage_->hasPage()) {
        const Rect pageFrame = theContentPage_->frame();
        theContainerView_ = std::make_shared<platform::View>(pageFrame);
        theContainerView_->setBackgroundColor(platform::Color::white());
        // Touches go to the content view itself, which reports them to its delegate.
        theContainerView_->setUserInteractionEnabled(false);
        setContentSize(pageFrame.size);
        centerScrollViewContent();
        theThumbView_ = ReaderContentThumb::initWithFrame(Rect{{0, 0}, pageFrame.size});
        // The thumbnail goes in first so that the page, added after it, lies on top and covers it
        // as tiles arrive.
        theContainerView_->addSubview(theThumbView_);
        theContainerView_->addSubview(theContentPage_);
        addSubview(theContainerView_);
        // The range has to be set before the zoom, since the starting scale is the minimum
        // computed here.
        updateMinimumMaximumZoom();
        setZoomScale(minimumZoomScale());
    }
    finishSetUp(page);
}

void ReaderContentView::finishSetUp(std::int64_t page) {
    // Frame changes count only from here on, and only with a container, so those during setup do
    // not reach frameChanged.
    observingFrame_ = theContainerView_ != nullptr;
    // The tag keeps the page as it was asked for, limited only to the 32-bit range before
    // narrowing.
    setTag(static_cast<int>(std::clamp<std::int64_t>(page, INT32_MIN, INT32_MAX)));
}

void ReaderContentView::setMaximumZooms(double minimum) {
    if (!(minimum > 0) || !std::isfinite(minimum)) {
        return;  // a view or page without area has nothing to fit
    }
    // A fit of 0.5 gives a real maximum of 8 and an overshoot limit of 16. The overshoot limit is
    // only stored here; zoomIncrement puts it in force.
    const double maximum = kZoomFactor * minimum;
    setMinimumZoomScale(minimum);
    setMaximumZoomScale(maximum);
    realMaximumZoom_ = maximum;
    tempMaximumZoom_ = 2 * maximum;
}

void ReaderContentView::updateMinimumMaximumZoom() {
    if (!theContentPage_) {
        return;
    }
    const Size view = bounds().size;
    const Size page = theContentPage_->bounds().size;
    // The tighter axis decides. With an inset of 4, a 596 x 800 page in a 400 x 600 view gives
    // min(400 / 600, 600 / 800), so the width sets the fit at about 0.67.
    setMaximumZooms(
        std::min(view.width / (processWidthInset() + page.width), view.height / page.height));
}

void ReaderContentView::centerScrollViewContent() {
    const Size content = contentSize();
    const Size view = bounds().size;
    // Spare room is split evenly: content 300 wide in a view 400 wide gets 50 on each side, and
    // content wider than the view gets 0.
    const double horizontal = content.width < view.width ? (view.width - content.width) / 2 : 0;
    const double vertical = content.height < view.height ? (view.height - content.height) / 2 : 0;
    const EdgeInsets insets{vertical, horizontal, vertical, horizontal};
    if (insets != contentInset()) {
        setContentInset(insets);
    }
}

Rect ReaderContentView::zoomRectForScale(double scale, Point center) const {
    const Size view = bounds().size;
    // The rectangle shrinks as the scale grows: a 400 x 600 view at scale 2 shows 200 x 300 of the
    // content.
    const Size size{view.width / scale, view.height / scale};
    return Rect{{center.x - size.width / 2, center.y - size.height / 2}, size};
}

void ReaderContentView::zoomIncrement(platform::GestureRecognizer& recognizer) {
    zoomIncrement(recognizer.locationInView(this));
}

void ReaderContentView::zoomIncrement(Point location) {
    if (!theContainerView_) {
        return;
    }
    // Zoom rectangles are in the zoomed view's coordinates.
    const Point center = theContainerView_->convertPointFromView(location, this);
    const double scale = zoomScale();
    // Below the maximum a step doubles the scale up to that limit, so with a maximum of 8, a scale
    // of 5 goes to 8. At the maximum, the first step overshoots to tempMaximumZoom_; once
    // scrollViewDidEndZooming has brought the scale back and set zoomBounced_, the next step
    // returns to the fit.
    if (scale < maximumZoomScale()) {
        const double next = std::min(2 * scale, maximumZoomScale());
        zoomToRect(zoomRectForScale(next, center), true);
    } else if (zoomBounced_) {
        setZoomScale(minimumZoomScale(), true);
    } else {
        // The limit is raised first so that it admits the zoom that follows.
        setMaximumZoomScale(tempMaximumZoom_);
        zoomToRect(zoomRectForScale(tempMaximumZoom_, center), true);
    }
}

void ReaderContentView::zoomResetAnimated(bool animated) {
    if (zoomScale() > minimumZoomScale()) {
        setZoomScale(minimumZoomScale(), animated);
        // Clearing the flag lets the next step at the maximum overshoot again.
        zoomBounced_ = false;
    }
}

ReaderTarget ReaderContentView::processSingleTap(platform::GestureRecognizer& recognizer) {
    return processSingleTap(recognizer.locationInView(this));
}

ReaderTarget ReaderContentView::processSingleTap(Point location) {
    if (!theContentPage_ || !theContainerView_) {
        return {};
    }
    return theContentPage_->processSingleTap(theContentPage_->convertPointFromView(location, this));
}

void ReaderContentView::showPageThumb(std::shared_ptr<platform::PdfDocument> pdfDocumentRef,
                                      std::int64_t page, const std::string& guid) {
    requestThumb(theThumbView_, std::move(pdfDocumentRef), page, guid);
}

void ReaderContentView::requestThumb(const std::shared_ptr<ReaderContentThumb>& view,
                                     std::shared_ptr<platform::PdfDocument> document,
                                     std::int64_t page, const std::string& guid) {
    // The view is null when setUp found no page, so showPageThumb then does nothing.
    if (!view || !document) {
        return;
    }
    const double side = userInterfaceIdiom_ == 1 ? 240 : 144;
    auto request =
        ReaderThumbRequest::newForView(view, std::move(document), guid, page, Size{side, side});
    if (auto image = ReaderThumbCache::sharedInstance().thumbRequest(request, true)) {
        view->showImage(std::move(image));
    }
}

std::shared_ptr<platform::View> ReaderContentView::viewForZoomingInScrollView(
    platform::ScrollView&) {
    return theContainerView_;
}

void ReaderContentView::scrollViewDidZoom(platform::ScrollView&) {
    centerScrollViewContent();
}

void ReaderContentView::scrollViewDidEndZooming(platform::ScrollView&, platform::View*,
                                                double scale) {
    // Springs back from an overshoot and restores the real limit. An end exactly at the real
    // maximum, such as that of the return itself, matches neither branch and so keeps the flag for
    // the next zoomIncrement.
    if (scale > realMaximumZoom_) {
        setZoomScale(realMaximumZoom_, true);
        setMaximumZoomScale(realMaximumZoom_);
        zoomBounced_ = true;
    } else if (scale < realMaximumZoom_) {
        zoomBounced_ = false;
    }
}

void ReaderContentView::touchesBegan(Point locationInWindow) {
    ScrollView::touchesBegan(locationInWindow);
    if (auto delegate = message()) {
        delegate->contentView(*this, locationInWindow);
    }
}

void ReaderContentView::didChange(platform::ViewChange change) {
    ScrollView::didChange(change);
    if (change == platform::ViewChange::Frame && observingFrame_) {
        frameChanged();
    }
}

void ReaderContentView::frameChanged() {
    centerScrollViewContent();
    // The old minimum must be read before the update, as it tells whether the page was fitted. If
    // the fit goes from 0.5 to 0.8, a page at 0.5 moves to 0.8, while one at 2 lies inside the new
    // range and keeps its zoom.
    const double oldMinimum = minimumZoomScale();
    updateMinimumMaximumZoom();
    if (zoomScale() == oldMinimum || zoomScale() < minimumZoomScale()) {
        setZoomScale(minimumZoomScale());
    } else if (zoomScale() > maximumZoomScale()) {
        setZoomScale(maximumZoomScale());
    }
}

}  // namespace vellora
