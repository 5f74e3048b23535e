/*
 * Shows one picture, scaled and centred by a content mode, inside a view that takes no touches.
 * The setters skip unchanged values and otherwise request a layout; layoutSubviews then places the
 * inner image view at the frame imageFrame computes. That frame may be larger than the view, with
 * a negative origin, and clipping cuts the overflow.
 */
#include "plugins/media/BackgroundImageView.h"

#include <algorithm>

namespace vellora {

using platform::Rect;

BackgroundImageView::BackgroundImageView(Rect frame)
    : View(frame), imageView_(std::make_shared<platform::ImageView>()) {
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    imageView_->setUserInteractionEnabled(false);
    setNeedsLayout();
}

void BackgroundImageView::setImage(std::shared_ptr<const platform::Image> image) {
    if (image == image_) {
        return;
    }
    image_ = std::move(image);
    imageView_->setImage(image_);
    setNeedsLayout();
}

void BackgroundImageView::setContentMode(ContentMode mode) {
    if (mode != contentMode_) {
        contentMode_ = mode;
        setNeedsLayout();
    }
}

Rect BackgroundImageView::imageFrame() const {
    const Rect b = bounds();
    if (!image_) {
        return Rect{};
    }
    const platform::Size size = image_->size();
    // An empty image size has to stop here, before the divisions below.
    if (contentMode_ == ContentMode::ScaleToFill || size.width <= 0 || size.height <= 0) {
        return Rect{{0, 0}, b.size};
    }
    double scale = 1;
    if (contentMode_ == ContentMode::ScaleAspectFit) {
        scale = std::min(b.width() / size.width, b.height() / size.height);
    } else if (contentMode_ == ContentMode::ScaleAspectFill) {
        // The larger ratio covers the view: a 200x100 image in 100x100 bounds takes max(0.5, 1) =
        // 1 and gets origin (-50, 0).
        scale = std::max(b.width() / size.width, b.height() / size.height);
    }
    const double width = size.width * scale;
    const double height = size.height * scale;
    return Rect{{(b.width() - width) / 2, (b.height() - height) / 2}, {width, height}};
}

void BackgroundImageView::layoutSubviews() {
    // The image view joins at the first layout: a view is not shared while it is built.
    if (imageView_->superview().get() != this) {
        addSubview(imageView_);
    }
    imageView_->setFrame(imageFrame());
}

}  // namespace vellora
