/*
 * Scrolls by moving the bounds origin and zooms by scaling the delegate's view. Offset changes
 * made here end in setOffsetReporting, which tells the delegate; scale changes end in applyZoom,
 * which also updates the content size. animateTo runs both at once on the model and leaves the
 * visible movement to offsetAnimation_. Whatever interrupts an animation raises animationId_, so
 * the older completion finds a different id and reports nothing. Drags, wheel scrolls and page
 * turns are clamped to the content and insets, while offsets set in code are not.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Timer.h"
#include "platform/ui/AnimationClock.h"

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
    // NaN equals nothing and passes through std::clamp, so once stored it would spoil each offset
    // calculated from it.
    if (std::isnan(offset.x) || std::isnan(offset.y)) {
        return;
    }
    ++animationId_;  // an animation under way no longer reports its end
    offsetAnimation_.reset();
    setOffsetReporting(offset);
}

// An unchanged offset returns before the delegate is called, which also ends the recursion when a
// delegate sets the same offset again from scrollViewDidScroll. The bounds change first, so the
// callback reads the new offset.
void ScrollView::setOffsetReporting(Point offset) {
    if (offset == contentOffset()) {
        return;
    }
    setBounds(Rect{offset, bounds().size});
    if (auto d = delegate()) {
        d->scrollViewDidScroll(*this);
    }
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    if (std::isnan(offset.x) || std::isnan(offset.y)) {
        return;
    }
    animateTo(zoomScale_, offset, false, false);
}

void ScrollView::setContentInset(EdgeInsets insets) {
    if (insets == contentInset_) {
        return;
    }
    contentInset_ = insets;
    announce(ViewChange::ContentInset);
}

Point ScrollView::minimumContentOffset() const {
    return Point{-contentInset_.left, -contentInset_.top};
}

// With content height 1000, bottom inset 20 and bounds height 600 the limit is 420. Content 300
// high would give -280, so the minimum is used and such content cannot be dragged. The maximum is
// thus never below the minimum, which std::clamp in clampedContentOffset requires.
Point ScrollView::maximumContentOffset() const {
    const Point least = minimumContentOffset();
    const Size size = bounds().size;
    return Point{std::max(least.x, contentSize_.width + contentInset_.right - size.width),
                 std::max(least.y, contentSize_.height + contentInset_.bottom - size.height)};
}

Point ScrollView::clampedContentOffset(Point offset) const {
    const Point least = minimumContentOffset();
    const Point most = maximumContentOffset();
    return Point{std::clamp(offset.x, least.x, most.x), std::clamp(offset.y, least.y, most.y)};
}

// The delegate is asked on each call and nothing is cached, so callers must cope with null and
// with a different view than last time.
std::shared_ptr<View> ScrollView::zoomView() {
    auto d = delegate();
    if (!d) {
        return nullptr;
    }
    auto view = d->viewForZoomingInScrollView(*this);
    // Only content of this scroll view can be zoomed by it.
    if (!view || view->superview().get() != this) {
        return nullptr;
    }
    return view;
}

void ScrollView::setZoomScale(double scale) {
    if (std::isnan(scale)) {
        return;
    }
    ++animationId_;
    offsetAnimation_.reset();
    const Size size = bounds().size;
    applyZoom(scale, Point{contentOffset().x + size.width / 2, contentOffset().y + size.height / 2},
              true);
}

// Keeps the content point under the anchor at the same place in the bounds. Going from scale 1 to
// 2 with the view at 0, offset 100 and anchor 250, the content point is 250 and lies 150 into the
// bounds, so the new offset is 250 * 2 - 150 = 350, before any clamping. Without a view for
// zooming only the scale value changes; content size and offset stay.
void ScrollView::applyZoom(double scale, Point anchor, bool clampOffset) {
    scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
    auto view = zoomView();
    if (!view) {
        if (scale != zoomScale_) {
            zoomScale_ = scale;
            announce(ViewChange::ZoomScale);
            if (auto d = delegate()) {
                d->scrollViewDidZoom(*this);
            }
        }
        return;
    }
    // The content point under the anchor stays under it.
    const Rect before = view->frame();
    // Read from the view and not from zoomScale_, which can have changed while there was no view
    // to scale.
    const double oldScale = view->transformScale();
    const Point content{(anchor.x - before.minX()) / oldScale,
                        (anchor.y - before.minY()) / oldScale};
    // Must be taken before the changes below, as the delegate callback may move the offset.
    const Point onScreen{anchor.x - contentOffset().x, anchor.y - contentOffset().y};
    view->setTransformScale(scale);
    // Puts the scaled view at the content origin, so the offset below is content times scale with
    // no origin to add.
    view->setFrame(Rect{{0, 0}, view->frame().size});
    setContentSize(view->frame().size);
    const bool zoomed = scale != zoomScale_;
    // Stored before the callbacks, so that the delegate reads the new scale.
    zoomScale_ = scale;
    if (zoomed) {
        announce(ViewChange::ZoomScale);
        // The delegate may change the insets (centring), which the offset's limits use.
        if (auto d = delegate()) {
            d->scrollViewDidZoom(*this);
        }
    }
    Point offset{content.x * scale - onScreen.x, content.y * scale - onScreen.y};
    if (clampOffset) {
        offset = clampedContentOffset(offset);
    }
    setOffsetReporting(offset);
}

void ScrollView::setZoomScale(double scale, bool animated) {
    if (!animated) {
        setZoomScale(scale);
        return;
    }
    if (std::isnan(scale)) {
        return;
    }
    const Size size = bounds().size;
    const Point middle{contentOffset().x + size.width / 2, contentOffset().y + size.height / 2};
    const double target = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
    // Where the middle ends up, as applyZoom would put it.
    Point offset = contentOffset();
    if (auto view = zoomView()) {
        const Rect frame = view->frame();
        // Ratio of the new scale to the one the view has now: a middle 200 points into the view at
        // scale 1 lies 400 points in at scale 2, and half the bounds is taken off to get the
        // offset.
        const double k = target / view->transformScale();
        offset = clampedContentOffset(Point{(middle.x - frame.minX()) * k - size.width / 2,
                                            (middle.y - frame.minY()) * k - size.height / 2});
    }
    animateTo(target, offset, true, false);
}

void ScrollView::zoomToRect(Rect rect, bool animated) {
    const Size size = bounds().size;
    // The negated comparisons turn away NaN as well as zero and negative sizes, which would break
    // the divisions below.
    if (!(rect.width() > 0) || !(rect.height() > 0) || !(size.width > 0) || !(size.height > 0)) {
        return;
    }
    // The smaller ratio wins so that the whole rectangle fits: bounds of 300x600 and a rectangle
    // of 100x100 give 3 and 6, so the scale is 3.
    double scale = std::clamp(std::min(size.width / rect.width(), size.height / rect.height()),
                              minimumZoomScale_, maximumZoomScale_);
    // A rectangle made from a limit (bounds / scale) gives the limit back, not a value
    // one rounding step beside it.
    for (const double limit : {minimumZoomScale_, maximumZoomScale_}) {
        if (std::fabs(scale - limit) <= limit * 1e-12) {
            scale = limit;
        }
    }
    // Centres the rectangle: with midX 150, scale 3 and width 300 the offset is 450 - 150 = 300.
    const Point offset{rect.midX() * scale - size.width / 2, rect.midY() * scale - size.height / 2};
    if (!animated) {
        ++animationId_;
        offsetAnimation_.reset();
        // The zoom goes first because clampedContentOffset needs the content size that applyZoom
        // sets. The delegate may therefore hear scrollViewDidScroll for the position in between.
        applyZoom(scale, contentOffset(), false);
        setOffsetReporting(clampedContentOffset(offset));
        return;
    }
    // The limits are those of the content at the new scale.
    const Size oldContent = contentSize_;
    Size newContent = oldContent;
    if (auto view = zoomView()) {
        newContent = Size{view->bounds().width() * scale, view->bounds().height() * scale};
    }
    // Swapped in only for the calculation, past setContentSize so that nothing is announced. The
    // old size must be back before animateTo, or applyZoom would find the size unchanged and not
    // announce it.
    contentSize_ = newContent;
    const Point target = clampedContentOffset(offset);
    contentSize_ = oldContent;
    animateTo(scale, target, true, false);
}

// Gives the model its final values inside the animation block, then records the way there for the
// presenter. The two flags pick the closing callback: zooming comes first, then endsDeceleration,
// otherwise the end of a scrolling animation is reported.
void ScrollView::animateTo(double scale, Point offset, bool zooming, bool endsDeceleration) {
    // Read before the block runs, since the block moves the bounds to their destination.
    const Rect fromBounds = bounds();
    const double start = AnimationClock::now();
    const std::uint64_t id = ++animationId_;
    // Weak, so that a pending completion does not keep the view alive.
    std::weak_ptr<View> weakSelf = weak_from_this();
    View::animateWithDuration(
        AnimationDuration,
        [&] {
            if (zooming) {
                applyZoom(scale, contentOffset(), false);
            }
            setOffsetReporting(offset);
        },
        [weakSelf, id, zooming, endsDeceleration](bool) {
            auto self = std::static_pointer_cast<ScrollView>(weakSelf.lock());
            if (!self || self->animationId_ != id) {
                return;  // gone, or a later animation took over and reports its own end
            }
            // Cleared before the delegate is called, so an animation started from its callback is
            // not wiped out here.
            self->offsetAnimation_.reset();
            self->announce(ViewChange::Animations);
            auto d = self->delegate();
            if (!d) {
                return;
            }
            if (zooming) {
                d->scrollViewDidEndZooming(*self, self->zoomView().get(), self->zoomScale_);
            } else if (endsDeceleration) {
                d->scrollViewDidEndDecelerating(*self);
            } else {
                d->scrollViewDidEndScrollingAnimation(*self);
            }
        });
    ViewAnimation animation;
    // The frame fields carry bounds rectangles here, not the view's frame; presentedContentOffset
    // uses only the origin of the result.
    animation.property = AnimatedProperty::Frame;
    animation.fromFrame = fromBounds;
    animation.toFrame = bounds();
    animation.startTime = start;
    animation.duration = AnimationDuration;
    animation.timeScale = Timer::timeScale();
    animation.groupId = id;
    offsetAnimation_ = animation;
    announce(ViewChange::Animations);
}

Point ScrollView::presentedContentOffset(double now) const {
    // Once the time is up the model offset counts, even if the completion has not yet cleared
    // offsetAnimation_.
    if (offsetAnimation_ &&
        now < offsetAnimation_->startTime + offsetAnimation_->effectiveDuration()) {
        return offsetAnimation_->frameAt(now).origin;
    }
    return contentOffset();
}

void ScrollView::setMinimumZoomScale(double scale) {
    if (std::isnan(scale) || scale == minimumZoomScale_) {
        return;
    }
    minimumZoomScale_ = scale;
    // Keeps the limits in order for std::clamp. With both at 1, a new minimum of 2 makes both 2,
    // and clampZoomScale then takes a scale of 1 to 2.
    maximumZoomScale_ = std::max(maximumZoomScale_, scale);
    announce(ViewChange::ScrollBehavior);
    clampZoomScale();
}

void ScrollView::setMaximumZoomScale(double scale) {
    if (std::isnan(scale)) {
        return;
    }
    // Raised before the comparison, so a request that ends up at the current maximum announces
    // nothing.
    scale = std::max(scale, minimumZoomScale_);
    if (scale == maximumZoomScale_) {
        return;
    }
    maximumZoomScale_ = scale;
    announce(ViewChange::ScrollBehavior);
    clampZoomScale();
}

// Hands over the scale that is out of range and lets applyZoom clamp it. A scale within the limits
// is left alone, as setZoomScale would cancel a running animation.
void ScrollView::clampZoomScale() {
    if (zoomScale_ < minimumZoomScale_ || zoomScale_ > maximumZoomScale_) {
        setZoomScale(zoomScale_);
    }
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

void ScrollView::setPagingEnabled(bool enabled) {
    if (enabled == pagingEnabled_) {
        return;
    }
    pagingEnabled_ = enabled;
    announce(ViewChange::ScrollBehavior);
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows) {
    if (shows == showsHorizontalScrollIndicator_) {
        return;
    }
    showsHorizontalScrollIndicator_ = shows;
    announce(ViewChange::ScrollBehavior);
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
    if (shows == showsVerticalScrollIndicator_) {
        return;
    }
    showsVerticalScrollIndicator_ = shows;
    announce(ViewChange::ScrollBehavior);
}

void ScrollView::beginDragging() {
    // A second begin during a drag is ignored, so the delegate hears one start per drag.
    if (dragging_ || !scrollEnabled_) {
        return;
    }
    dragging_ = true;
    ++animationId_;  // a touch stops the content where it is
    offsetAnimation_.reset();
    if (auto d = delegate()) {
        d->scrollViewWillBeginDragging(*this);
    }
}

// At offset 10 with a minimum of 0, a finger movement of 30 asks for -20, stops at 0 and returns
// 20 as unused. When scrolling is disabled the whole movement is returned. dragging_ is not
// checked, because scrollBy uses this too.
Point ScrollView::dragBy(Point movement) {
    if (!scrollEnabled_ || std::isnan(movement.x) || std::isnan(movement.y)) {
        return movement;
    }
    const Point from = contentOffset();
    const Point wanted{from.x - movement.x, from.y - movement.y};
    const Point to = clampedContentOffset(wanted);
    setOffsetReporting(to);
    return Point{to.x - wanted.x, to.y - wanted.y};
}

// With pages 300 wide and offset 340, a slow release rounds to page 1 and rests at 300. At speed
// -500 the finger flicks towards higher offsets, so ceil gives page 2 and 600.
Point ScrollView::pageTarget(Point velocity) const {
    const Size size = bounds().size;
    const Point offset = contentOffset();
    const auto axis = [](double position, double length, double speed, double least, double most) {
        // An axis without length has no pages, so its position is kept and the division avoided.
        if (!(length > 0)) {
            return position;
        }
        double page = std::round(position / length);
        // A flick turns the page it points to even when it moved less than half.
        constexpr double flick = 300;  // points per second
        if (speed < -flick) {
            page = std::ceil(position / length);
        } else if (speed > flick) {
            page = std::floor(position / length);
        }
        // The last page may be partial: content 700 wide in bounds of 300 ends at 400, not 600.
        return std::clamp(page * length, least, std::max(least, most));
    };
    const Point least = minimumContentOffset();
    const Point most = maximumContentOffset();
    return Point{axis(offset.x, size.width, velocity.x, least.x, most.x),
                 axis(offset.y, size.height, velocity.y, least.y, most.y)};
}

void ScrollView::endDragging(Point velocity) {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    if (std::isnan(velocity.x) || std::isnan(velocity.y)) {
        velocity = {};
    }
    Point target;
    if (pagingEnabled_) {
        target = pageTarget(velocity);
    } else {
        // The distance a glide at this rate covers: v * r / (1 - r) per millisecond.
        const double glide = decelerationRate_ / (1 - decelerationRate_) / 1000;
        // At a rate of 0.998 the factor is 0.499, so a release at 1000 points per second glides
        // 499 points.
        const Point offset = contentOffset();
        target = clampedContentOffset(
            Point{offset.x - velocity.x * glide, offset.y - velocity.y * glide});
    }
    // The delegate learns before the movement starts whether one follows; if not, no
    // scrollViewDidEndDecelerating comes for this drag.
    const bool decelerate = target != contentOffset();
    if (auto d = delegate()) {
        d->scrollViewDidEndDragging(*this, decelerate);
    }
    if (decelerate) {
        animateTo(zoomScale_, target, false, true);
    }
}

// dragBy takes finger movement, which runs against the offset, so the sign is turned on the way in
// and again for the rest. A delta of 50 raises the offset by up to 50. The delegate hears no
// dragging callbacks.
Point ScrollView::scrollBy(Point delta) {
    if (!scrollEnabled_) {
        return delta;
    }
    ++animationId_;
    offsetAnimation_.reset();
    const Point rest = dragBy(Point{-delta.x, -delta.y});
    return Point{-rest.x, -rest.y};
}

void ScrollView::endScrolling() {
    // Without paging the content already rests within the limits where scrollBy left it.
    if (!pagingEnabled_) {
        return;
    }
    const Point target = pageTarget({});
    if (target != contentOffset()) {
        animateTo(zoomScale_, target, false, true);
    }
}

// Offset 340 with width 300 and one page gives (1 + 1) * 300 = 600. The model offset is already at
// the target of a running animation, so quick repeated calls add up. At a limit the target equals
// the offset and no callback follows.
void ScrollView::pageBy(int pages, bool horizontal) {
    if (!scrollEnabled_ || pages == 0) {
        return;
    }
    const Size size = bounds().size;
    Point target = contentOffset();
    if (horizontal && size.width > 0) {
        target.x = (std::round(target.x / size.width) + pages) * size.width;
    } else if (!horizontal && size.height > 0) {
        target.y = (std::round(target.y / size.height) + pages) * size.height;
    }
    target = clampedContentOffset(target);
    if (target != contentOffset()) {
        animateTo(zoomScale_, target, false, true);
    }
}

void ScrollView::beginZooming() {
    zooming_ = true;
    // An animated zoom or scroll under way gives up its end report to the gesture.
    ++animationId_;
    offsetAnimation_.reset();
}

void ScrollView::zoomBy(double factor, Point anchor) {
    // The negated comparison catches NaN too. The factor applies to the current scale, so callers
    // pass the change since the last step: 1.5 twice from scale 1 gives 2.25, if the limits allow.
    if (!(factor > 0) || std::isinf(factor) || std::isnan(anchor.x) || std::isnan(anchor.y)) {
        return;
    }
    applyZoom(zoomScale_ * factor, anchor, true);
}

void ScrollView::endZooming() {
    if (!zooming_) {
        return;
    }
    // Cleared first, so the delegate sees the zoom as over and a repeated end reports nothing. The
    // view passed on may be null.
    zooming_ = false;
    if (auto d = delegate()) {
        d->scrollViewDidEndZooming(*this, zoomView().get(), zoomScale_);
    }
}

}  // namespace vellora::platform
