/*
 * Shows one PDF page as a tiled view and resolves taps on its links. Construction picks the page
 * and sizes the frame; installDrawer then gives the tile layer a callback that renders through
 * drawLayer. The callback works on copies of the page and view sizes, so each frame change
 * installs a fresh one, and leaving the superview removes it for good by way of detached_.
 */
#include "plugins/document-viewer/screens/ReaderContentPage.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/ui/AutoresizingMask.h"

namespace vellora {

using platform::Rect;
using platform::Size;

namespace {

// A page length as a view length: whole points, rounded down to an even number.
double evenWhole(double length) {
    // Unusable lengths, NaN included, become 0. A width of 595.28 becomes 595 and then 594.
    if (!(length > 0) || !std::isfinite(length)) {
        return 0;
    }
    const double whole = std::trunc(std::min(length, 1e9));
    return whole - std::fmod(whole, 2);
}

}  // namespace

std::shared_ptr<ReaderContentPage> ReaderContentPage::initWithDocument(
    std::shared_ptr<platform::PdfDocument> document, std::int64_t page) {
    auto view = std::make_shared<ReaderContentPage>(std::move(document), page);
    // Runs after the constructor has set the frame, whose size the callback copies.
    view->installDrawer();
    return view;
}

ReaderContentPage::ReaderContentPage(std::shared_ptr<platform::PdfDocument> document,
                                     std::int64_t page)
    : document_(document), links_(document, page) {
    setBackgroundColor(platform::Color::clear());
    setUserInteractionEnabled(false);
    setAutoresizingMask(platform::AutoresizingMask::None);
    if (!document_) {
        platform::Log::format("{} CGPDFDocumentRef == NULL",
                              "-[ReaderContentPage initWithDocument:page:]");
        return;
    }
    const int count = document_->pageCount();
    // Clamped in 64 bits before the cast: in a 10-page document, page 12 becomes 10 and page 0
    // becomes 1. The inner max keeps the upper bound from falling below the lower one when the
    // count is 0, which std::clamp does not allow.
    const int number = static_cast<int>(std::clamp<std::int64_t>(page, 1, std::max(count, 1)));
    if (!document_->page(number)) {
        platform::Log::format("{} CGPDFPageRef == NULL",
                              "-[ReaderContentPage initWithDocument:page:]");
        return;
    }
    // Set only once the page has been found; the early returns above leave both the number and the
    // frame unset.
    pageNumber_ = number;
    setFrame(Rect{{0, 0}, {evenWhole(links_.pageWidth()), evenWhole(links_.pageHeight())}});
}

void ReaderContentPage::installDrawer() {
    // The detached_ test keeps a late frame change from giving a removed view its drawer back.
    if (!hasPage() || detached_) {
        return;
    }
    // The callback holds copies: tiles draw on other threads while the view may change.
    setDrawTile([document = document_, number = pageNumber_,
                 pageSize = Size{links_.pageWidth(), links_.pageHeight()},
                 viewSize = bounds().size](Rect rect, double pixelsPerPoint, int width,
                                           int height) {
        return drawLayer(document, number, pageSize, viewSize, rect, pixelsPerPoint, width, height);
    });
}

std::shared_ptr<const platform::Image> ReaderContentPage::drawLayer(
    const std::shared_ptr<platform::PdfDocument>& document, int page, Size pageSize, Size viewSize,
    Rect rect, double pixelsPerPoint, int pixelWidth, int pixelHeight) {
    // These sizes are divisors or factors of the fit below. When one is not positive, the tile
    // still gets an image of the requested pixel size.
    if (!document || !(pageSize.width > 0) || !(pageSize.height > 0) || !(viewSize.width > 0) ||
        !(viewSize.height > 0)) {
        return platform::Image::create(pixelWidth, pixelHeight, pixelsPerPoint);
    }
    // The page fitted into the view, aspect ratio kept, centred; no extra rotation.
    const double fit = std::min(viewSize.width / pageSize.width, viewSize.height / pageSize.height);
    // A 600 x 800 page in a 300 x 500 view has fit 0.5, left 0 and top 50. A tile starting at y =
    // 256 with 2 pixels per point then begins at pixel row (256 - 50) * 2 = 412 of the page; one
    // starting at y = 0 gets -100, above the page's top edge.
    const double left = (viewSize.width - pageSize.width * fit) / 2;
    const double top = (viewSize.height - pageSize.height * fit) / 2;
    const int x = static_cast<int>(std::lround((rect.minX() - left) * pixelsPerPoint));
    const int y = static_cast<int>(std::lround((rect.minY() - top) * pixelsPerPoint));
    auto image = document->renderPage(page, fit * pixelsPerPoint, x, y, pixelWidth, pixelHeight,
                                      pixelsPerPoint);
    // A failed render also yields an image of the tile's size rather than null.
    if (!image) {
        return platform::Image::create(pixelWidth, pixelHeight, pixelsPerPoint);
    }
    return image;
}

ReaderTarget ReaderContentPage::processSingleTap(platform::Point point) {
    // The view's present size goes along with the point, since the links are kept for the page and
    // not for one view size.
    return links_.processSingleTap(point, bounds().size);
}

void ReaderContentPage::removeFromSuperview() {
    // Set before the base class detaches the view, so that a frame change on the way cannot
    // install the drawer again.
    detached_ = true;
    setDrawTile({});
    View::removeFromSuperview();
}

void ReaderContentPage::didMoveToSuperview() {
    ReaderContentTile::didMoveToSuperview();
    // Covers a view that loses its superview without its own removeFromSuperview being called.
    if (!superview() && hasPage()) {
        detached_ = true;
        setDrawTile({});
    }
}

void ReaderContentPage::didChange(platform::ViewChange change) {
    ReaderContentTile::didChange(change);
    // The installed callback holds the old view size and would go on placing tiles by it.
    if (change == platform::ViewChange::Frame) {
        installDrawer();  // the fit follows the view's size
    }
}

}  // namespace vellora
