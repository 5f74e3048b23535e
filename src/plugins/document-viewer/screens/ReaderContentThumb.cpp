/*
 * Covers a thumbnail's view with its image, centred, with the overflow on one axis left for
 * clipping. A new image and a layout pass both end in layoutSubviews, which works out the frame
 * again.
 */
#include "plugins/document-viewer/screens/ReaderContentThumb.h"

#include <algorithm>

#include "platform/ui/AutoresizingMask.h"

namespace vellora {

using platform::Rect;
using platform::Size;

std::shared_ptr<ReaderContentThumb> ReaderContentThumb::initWithFrame(Rect frame) {
    auto view = std::make_shared<ReaderContentThumb>(frame);
    view->addSubview(view->imageView());
    return view;
}

ReaderContentThumb::ReaderContentThumb(Rect frame) : ReaderThumbView(frame) {
    // Placed by layoutSubviews instead of stretched with the view.
    imageView()->setAutoresizingMask(platform::AutoresizingMask::None);
}

Rect ReaderContentThumb::aspectFillRect(Size imageSize, Size bounds) {
    // The negated tests also catch NaN; an image without area takes the full bounds, which avoids
    // dividing by zero.
    if (!(imageSize.width > 0) || !(imageSize.height > 0)) {
        return Rect{{0, 0}, bounds};
    }
    // The larger ratio covers both axes: a 100 x 200 image in 50 x 50 bounds scales by 0.5 to 50 x
    // 100 at y = -25.
    const double scale = std::max(bounds.width / imageSize.width, bounds.height / imageSize.height);
    const Size filled{imageSize.width * scale, imageSize.height * scale};
    return Rect{{(bounds.width - filled.width) / 2, (bounds.height - filled.height) / 2}, filled};
}

void ReaderContentThumb::showImage(std::shared_ptr<const platform::Image> image) {
    ReaderThumbView::showImage(std::move(image));
    layoutSubviews();
}

void ReaderContentThumb::layoutSubviews() {
    ReaderThumbView::layoutSubviews();
    const auto& image = imageView()->image();
    const Size size = bounds().size;
    imageView()->setFrame(image ? aspectFillRect(image->size(), size) : Rect{{0, 0}, size});
}

}  // namespace vellora
