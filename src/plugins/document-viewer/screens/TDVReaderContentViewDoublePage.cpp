/*
 * Builds a zoomable view with two neighbouring pages at half size, and passes thumbnails and taps
 * on to the page they belong to. The factory constructs the view first and lays it out in a second
 * step, which creates the pages, thumbnails and container the other methods read. If the first
 * page cannot be had, that step stops early and leaves the container and second page null, which
 * the zoom and tap code checks for.
 */
#include "plugins/document-viewer/screens/TDVReaderContentViewDoublePage.h"

#include <algorithm>

namespace vellora {

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr platform::Color kGrey{0.5, 0.5, 0.5, 1};

}  // namespace

std::shared_ptr<TDVReaderContentViewDoublePage> TDVReaderContentViewDoublePage::initWithFrame(
    Rect frame, std::shared_ptr<platform::PdfDocument> pdfDocumentRef, std::int64_t page,
    int mode) {
    auto view = std::make_shared<TDVReaderContentViewDoublePage>(frame);
    view->setUpPages(std::move(pdfDocumentRef), page, mode);
    return view;
}

TDVReaderContentViewDoublePage::TDVReaderContentViewDoublePage(Rect frame)
    : ReaderContentView(frame) {
}

void TDVReaderContentViewDoublePage::setUpPages(std::shared_ptr<platform::PdfDocument> document,
                                                std::int64_t page, int mode) {
    // Other values fall back to layout 0, so a mode of 3 or -1 shows both pages.
    mode_ = (mode == 1 || mode == 2) ? mode : 0;
    applyScrollSettings();
    theContentPage_ = ReaderContentPage::initWithDocument(document, page);
    if (!theContentPage_->hasPage()) {
        finishSetUp(page);
        return;
    }
    // Both pages at half size; the second always gets the first one's size.
    const Rect natural = theContentPage_->frame();
    // A 600 by 800 page at the origin becomes 300 by 400; the second page then starts at x = 300
    // and the container measures 600 by 400.
    theContentPage_->setFrame(Rect{natural.origin, {natural.width() / 2, natural.height() / 2}});
    const Rect a = theContentPage_->frame();
    theContentPage1_ = ReaderContentPage::initWithDocument(document, page + 1);
    theContentPage1_->setFrame(Rect{{a.width(), a.minY()}, a.size});
    const Rect b = theContentPage1_->frame();

    theContainerView_ =
        std::make_shared<platform::View>(Rect{a.origin, {2 * a.width(), a.height()}});
    theContainerView_->setBackgroundColor(kGrey);
    theContainerView_->setUserInteractionEnabled(false);
    shadowPath_ = mode_ == 1 ? a : mode_ == 2 ? b : theContainerView_->bounds();

    setContentSize(theContentPage_->bounds().size);
    centerScrollViewContent();

    // Later subviews lie on top, so thumbnails go in before the pages, and the spine comes last so
    // that neither page covers it.
    theThumbView_ = ReaderContentThumb::initWithFrame(mode_ == 2 ? b : a);
    theContainerView_->addSubview(theThumbView_);
    if (mode_ == 0) {
        theThumbView1_ = ReaderContentThumb::initWithFrame(b);
        theContainerView_->addSubview(theThumbView1_);
        theContainerView_->addSubview(theContentPage_);
        theContainerView_->addSubview(theContentPage1_);
        // Two points wide and centred on the seam: with pages 300 wide it spans x = 299 to 301.
        spine_ = std::make_shared<platform::View>(Rect{{a.width() - 1, b.minY()}, {2, a.height()}});
        spine_->setBackgroundColor(kGrey);
        theContainerView_->addSubview(spine_);
    } else {
        if (mode_ == 2) {
            // The second page is not added to the container here, but it is kept because the zoom
            // calculation needs its size.
            theContentPage_->setFrame(b);
        }
        theContainerView_->addSubview(theContentPage_);
    }
    addSubview(theContainerView_);
    updateMinimumMaximumZoom();
    setZoomScale(minimumZoomScale());
    finishSetUp(page);
}

void TDVReaderContentViewDoublePage::updateMinimumMaximumZoom() {
    if (!theContentPage_ || !theContentPage1_) {
        return;
    }
    const Size view = bounds().size;
    const Size a = theContentPage_->bounds().size;
    const Size b = theContentPage1_->bounds().size;
    // The smaller ratio lets both dimensions fit. Both widths count in layouts 1 and 2 too, so a
    // lone page gets the same scale as a pair.
    setMaximumZooms(
        std::min(view.width / (a.width + b.width + bugFixWidthInset_), view.height / a.height));
}

void TDVReaderContentViewDoublePage::showPageThumb(
    std::shared_ptr<platform::PdfDocument> pdfDocumentRef, std::int64_t page,
    const std::string& guid) {
    requestThumb(theThumbView_, pdfDocumentRef, page, guid);
    if (theThumbView1_) {
        requestThumb(theThumbView1_, pdfDocumentRef, page + 1, guid);
    }
}

ReaderTarget TDVReaderContentViewDoublePage::processSingleTap(Point location) {
    if (!theContentPage_ || !theContainerView_) {
        return {};
    }
    const Point inFirst = theContentPage_->convertPointFromView(location, this);
    const Size first = theContentPage_->bounds().size;
    if (Rect{{0, 0}, first}.contains(inFirst)) {
        return theContentPage_->processSingleTap(inFirst);
    }
    // Only a page on the screen answers: in layouts 1 and 2 the other half is empty.
    if (mode_ != 0 || !theContentPage1_) {
        return {};
    }
    // In layout 0 each tap outside the first page ends up here, with no bounds test of its own.
    return theContentPage1_->processSingleTap(
        theContentPage1_->convertPointFromView(location, this));
}

}  // namespace vellora
