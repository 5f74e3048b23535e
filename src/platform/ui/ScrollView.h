#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/View.h"
#include "platform/ui/ViewAnimation.h"

namespace vellora::platform {

class ScrollView;

// What a scroll view tells the object that steers it. Every callback is optional.
class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    // The content offset changed (also while an animation's model value is set).
    virtual void scrollViewDidScroll(ScrollView&) {}
    // The zoom scale changed.
    virtual void scrollViewDidZoom(ScrollView&) {}
    // A zoom gesture ended, or an animated zoom arrived at its scale.
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*decelerate*/) {}
    // The content came to rest after a drag (after the paging snap, when paging).
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    // An animated setContentOffset arrived.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    // The view that zooming scales; none means the scroll view does not zoom.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    // The user tapped the status bar: may this view scroll to the top?
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
};

// A view whose bounds origin is the content offset. Programmatic offsets are taken
// as given (not clamped to the content); the zoom scale stays within its limits, and
// user input (drag, wheel, pinch) keeps the offset within the content and its insets.
// Zooming scales the delegate's view for zooming (its transform scale, at the content
// origin) and makes the content size its scaled size.
class ScrollView : public View {
  public:
    static constexpr double DecelerationRateNormal = 0.998;
    static constexpr double DecelerationRateFast = 0.99;
    // How long animated offsets and zooms take, in seconds (scaled like every timer).
    static constexpr double AnimationDuration = 0.3;

    explicit ScrollView(Rect frame = {});

    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    // The bounds origin: setting it announces ViewChange::Bounds and tells the delegate.
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // Animated: the model takes the offset at once; the presenter draws the way there
    // (offsetAnimation()) and the delegate hears scrollViewDidEndScrollingAnimation after
    // the duration.
    void setContentOffset(Point offset, bool animated);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets);
    // The offsets user input may reach: from minus the left/top insets to the content
    // size plus the right/bottom insets less the bounds (never below the minimum).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    Point clampedContentOffset(Point offset) const;

    double zoomScale() const { return zoomScale_; }
    // Clamped to [minimumZoomScale, maximumZoomScale]. With a view for zooming, the
    // point at the middle of the bounds stays where it is, within the offset limits.
    void setZoomScale(double scale);
    // Animated zooms end with scrollViewDidEndZooming after the duration.
    void setZoomScale(double scale, bool animated);
    // Zooms so the rectangle (in the zoomed view's own coordinates) fills the bounds as
    // far as the limits allow, centred on it.
    void zoomToRect(Rect rect, bool animated);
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
    // Drags come to rest on multiples of the bounds width (and height).
    bool isPagingEnabled() const { return pagingEnabled_; }
    bool pagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled);
    // Stored for the presenter; this port draws no indicators yet.
    bool showsHorizontalScrollIndicator() const { return showsHorizontalScrollIndicator_; }
    void setShowsHorizontalScrollIndicator(bool shows);
    bool showsVerticalScrollIndicator() const { return showsVerticalScrollIndicator_; }
    void setShowsVerticalScrollIndicator(bool shows);

    // User input, in this view's bounds coordinates; the presenter and tests feed it.
    bool isDragging() const { return dragging_; }
    bool isZooming() const { return zooming_; }
    void beginDragging();
    // Moves the content by the finger's movement (the offset goes the other way) within
    // the limits; returns what the limits left unused, for an enclosing scroll view.
    Point dragBy(Point movement);
    // Velocity in points per second of the finger. Paging views snap to the page the
    // velocity points to (or the nearest); others glide a little and stop at the limits.
    void endDragging(Point velocity);
    // A wheel or touchpad scroll: the content moves by -delta within the limits (the
    // unused rest is returned). Paging views snap when the scroll ends.
    Point scrollBy(Point delta);
    void endScrolling();
    // Turns pages (a wheel notch over a paging view): the offset moves by whole bounds
    // widths (or heights) from the nearest page, within the limits, animated; the
    // delegate hears scrollViewDidEndDecelerating when it arrives.
    void pageBy(int pages, bool horizontal);
    // A pinch: scales by the factor about the anchor, between the minimum and the
    // current maximum; endZooming reports the end to the delegate.
    void beginZooming();
    void zoomBy(double factor, Point anchor);
    void endZooming();

    // The offset (as the bounds' rectangle) on its way in the presenter; none at rest.
    const std::optional<ViewAnimation>& offsetAnimation() const { return offsetAnimation_; }
    // The bounds origin the presenter shows at a time on AnimationClock::now().
    Point presentedContentOffset(double now) const;

  private:
    std::shared_ptr<View> zoomView();
    void applyZoom(double scale, Point anchor, bool clampOffset);
    void animateTo(double scale, Point offset, bool zooming, bool endsDeceleration);
    void setOffsetReporting(Point offset);
    void clampZoomScale();
    Point pageTarget(Point velocity) const;

    std::weak_ptr<ScrollViewDelegate> delegate_;
    Size contentSize_;
    EdgeInsets contentInset_;
    double zoomScale_ = 1;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
    bool scrollsToTop_ = true;
    double decelerationRate_ = DecelerationRateNormal;
    bool pagingEnabled_ = false;
    bool showsHorizontalScrollIndicator_ = true;
    bool showsVerticalScrollIndicator_ = true;
    bool dragging_ = false;
    bool zooming_ = false;
    std::optional<ViewAnimation> offsetAnimation_;
    std::uint64_t animationId_ = 0;
};

}  // namespace vellora::platform
