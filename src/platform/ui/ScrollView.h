#pragma once

#include "platform/ui/View.h"

namespace vellora::platform {

// A view whose bounds origin is the content offset. Programmatic offsets are taken
// as given (not clamped to the content); the zoom scale stays within its limits.
class ScrollView : public View {
  public:
    static constexpr double DecelerationRateNormal = 0.998;
    static constexpr double DecelerationRateFast = 0.99;

    explicit ScrollView(Rect frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    // The bounds origin: setting it announces ViewChange::Bounds.
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets);

    double zoomScale() const { return zoomScale_; }
    // Clamped to [minimumZoomScale, maximumZoomScale].
    void setZoomScale(double scale);
    double minimumZoomScale() const { return minimumZoomScale_; }
    // Changing a limit clamps the current zoom scale again; a maximum below the
    // minimum is raised to it.
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double scale);

    bool bounces() const { return bounces_; }
    void setBounces(bool bounces);
    bool isScrollEnabled() const { return scrollEnabled_; }
    bool scrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    // Whether a tap on the status bar scrolls this view to the top.
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool scrollsToTop);
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate);

  private:
    void clampZoomScale();

    Size contentSize_;
    EdgeInsets contentInset_;
    double zoomScale_ = 1;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
    bool scrollsToTop_ = true;
    double decelerationRate_ = DecelerationRateNormal;
};

}  // namespace vellora::platform
