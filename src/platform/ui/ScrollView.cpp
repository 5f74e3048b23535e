#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace vellora::platform {

ScrollView::ScrollView(Rect frame) : View(frame) {
}

void ScrollView::setContentSize(Size size) {
    if (size == contentSize_) {
        return;
    }
    contentSize_ = size;
    announce(ViewChange::ContentSize);
}

void ScrollView::setContentOffset(Point offset) {
    setBounds(Rect{offset, bounds().size});
}

void ScrollView::setContentInset(EdgeInsets insets) {
    if (insets == contentInset_) {
        return;
    }
    contentInset_ = insets;
    announce(ViewChange::ContentInset);
}

void ScrollView::setZoomScale(double scale) {
    if (std::isnan(scale)) {
        return;
    }
    scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
    if (scale == zoomScale_) {
        return;
    }
    zoomScale_ = scale;
    announce(ViewChange::ZoomScale);
}

void ScrollView::setMinimumZoomScale(double scale) {
    if (std::isnan(scale) || scale == minimumZoomScale_) {
        return;
    }
    minimumZoomScale_ = scale;
    maximumZoomScale_ = std::max(maximumZoomScale_, scale);
    announce(ViewChange::ScrollBehavior);
    clampZoomScale();
}

void ScrollView::setMaximumZoomScale(double scale) {
    if (std::isnan(scale)) {
        return;
    }
    scale = std::max(scale, minimumZoomScale_);
    if (scale == maximumZoomScale_) {
        return;
    }
    maximumZoomScale_ = scale;
    announce(ViewChange::ScrollBehavior);
    clampZoomScale();
}

void ScrollView::clampZoomScale() {
    setZoomScale(zoomScale_);
}

void ScrollView::setBounces(bool bounces) {
    if (bounces == bounces_) {
        return;
    }
    bounces_ = bounces;
    announce(ViewChange::ScrollBehavior);
}

void ScrollView::setScrollEnabled(bool enabled) {
    if (enabled == scrollEnabled_) {
        return;
    }
    scrollEnabled_ = enabled;
    announce(ViewChange::ScrollBehavior);
}

void ScrollView::setScrollsToTop(bool scrollsToTop) {
    if (scrollsToTop == scrollsToTop_) {
        return;
    }
    scrollsToTop_ = scrollsToTop;
    announce(ViewChange::ScrollBehavior);
}

void ScrollView::setDecelerationRate(double rate) {
    if (std::isnan(rate) || rate == decelerationRate_) {
        return;
    }
    decelerationRate_ = rate;
    announce(ViewChange::ScrollBehavior);
}

}  // namespace vellora::platform
