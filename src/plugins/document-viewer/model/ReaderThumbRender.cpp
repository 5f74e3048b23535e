/*
 * Draws one page at thumbnail size and passes the result on in three steps: memory cache, view,
 * PNG file. The page's displayed size is fitted to the requested box in points, then scaled to
 * pixels for the renderer. Whatever prevents an image, such as a page out of range or an unusable
 * size, ends in the same place, where the placeholder is removed.
 */
#include "plugins/document-viewer/model/ReaderThumbRender.h"

#include <cmath>
#include <filesystem>

#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"

namespace vellora {

namespace {

// Thumbnails are small; anything beyond this many pixels a side is not one.
constexpr double kMaxPixelSide = 8192;

// 151.5 becomes 150, and anything from 0 up to just under 2 becomes 0, which thumbSizeForPage then
// rejects.
double evenWhole(double value) {
    const double whole = std::trunc(value);
    return whole - std::fmod(whole, 2.0);
}

}  // namespace

ReaderThumbRender::ReaderThumbRender(std::shared_ptr<ReaderThumbRequest> request)
    : ReaderThumbOperation(request->guid()), request_(std::move(request)) {
}

// The page's orientation and the box's shape choose which pair of sides sets the factor. A 400 x
// 800 page in a 200 x 200 box gets f = 200 / 800 = 0.25 and becomes 100 x 200; an 800 x 400 page
// gets 200 / 800 and becomes 200 x 100.
std::optional<platform::Size> ReaderThumbRender::thumbSizeForPage(platform::Size page,
                                                                  platform::Size box) {
    const double pw = page.width;
    const double ph = page.height;
    const double tw = box.width;
    const double th = box.height;
    // Written as negated comparisons so that NaN is turned away too.
    if (!(pw > 0) || !(ph > 0) || !(tw > 0) || !(th > 0)) {
        return std::nullopt;
    }
    double f = 0;
    if (ph > pw) {
        f = th > tw ? tw / pw : th / ph;
    } else {
        f = th < tw ? th / ph : tw / pw;
    }
    const platform::Size size{evenWhole(pw * f), evenWhole(ph * f)};
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) ||
        !std::isfinite(size.height)) {
        return std::nullopt;
    }
    return size;
}

void ReaderThumbRender::main() {
    const auto& document = request_->pdfDocumentRef();
    std::shared_ptr<platform::Image> image;
    // The range is checked in 64 bits before the cast to int, so a huge page number cannot wrap
    // round to a valid one.
    if (document && request_->thumbPage() >= 1 && request_->thumbPage() <= document->pageCount()) {
        const int number = static_cast<int>(request_->thumbPage());
        if (const auto page = document->page(number)) {
            platform::Size displayed = page->cropBox.size;
            // A quarter turn swaps the sides on display: a 600 x 800 crop box turned by 90 is
            // fitted as 800 x 600.
            if (page->rotation == 90 || page->rotation == 270) {
                std::swap(displayed.width, displayed.height);
            }
            if (const auto points = thumbSizeForPage(displayed, request_->thumbSize())) {
                const double scale = request_->scale();
                const double pixelWidth = std::trunc(points->width * scale);
                const double pixelHeight = std::trunc(points->height * scale);
                if (pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth <= kMaxPixelSide &&
                    pixelHeight <= kMaxPixelSide) {
                    image = document->renderPageToFit(number, static_cast<int>(pixelWidth),
                                                      static_cast<int>(pixelHeight), scale);
                }
            }
        }
    }
    if (!image) {
        // With the placeholder gone, the next request for this key queues a new load instead of
        // waiting for one that has ended.
        ReaderThumbCache::sharedInstance().removeNullForKey(request_->cacheKey());
        finish();
        return;
    }
    ReaderThumbCache::sharedInstance().setObject(image, request_->cacheKey());
    // Renders run side by side; their images still reach the views in the order the
    // renders started, as one render thread would deliver them.
    if (const auto self = weak_from_this().lock()) {
        // The callback holds a strong pointer, so the render outlives its own main() until its
        // turn to deliver comes. When no shared pointer owns the object, the image is delivered
        // directly.
        ReaderThumbQueue::sharedInstance().workQueue().handOnInStartOrder(
            *this, [self, image] { static_cast<const ReaderThumbRender&>(*self).deliver(image); });
    } else {
        deliver(image);
    }
    const auto folder = ReaderThumbCache::thumbCachePathForGUID(request_->guid());
    if (!folder.empty()) {
        // An error in creating the folder is ignored, since the image is already in the cache and
        // on its way to the view; create_directory makes only this last level of the path.
        std::error_code ignored;
        std::filesystem::create_directory(folder, ignored);
        image->writePNG(folder / (request_->thumbName() + ".png"));
    }
    finish();
}

}  // namespace vellora
