#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewChange.h"

namespace vellora::platform {

class GestureRecognizer;
class ViewController;
class Window;

// A rectangle of the retained UI model. Views are held by std::shared_ptr (create
// them with std::make_shared); a superview owns its subviews, a subview knows its
// superview weakly. Setters that do not change the value do nothing; a setter that
// does change it announces the change to the view's change observer, which is how
// a presenter mirrors the model. Main thread only.
class View : public std::enable_shared_from_this<View> {
  public:
    using ChangeObserver = std::function<void(View&, ViewChange)>;

    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry. The frame is in the superview's bounds coordinates; the bounds
    // have the frame's size and their own origin (0,0 unless set: a scroll view's
    // content offset). A size change resizes the subviews by their autoresizing masks.
    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    Rect bounds() const;
    // A new size keeps the centre.
    void setBounds(Rect bounds);
    // A uniform scale about the centre: the frame is the bounds' size times the scale, so
    // the view and its subviews show larger without changing their own geometry (a
    // zooming scroll view scales its content this way). Positive; other values are ignored.
    double transformScale() const { return transformScale_; }
    void setTransformScale(double scale);
    Point center() const { return Point{frame_.midX(), frame_.midY()}; }
    void setCenter(Point center);

    double alpha() const { return alpha_; }
    // Clamped to 0..1; NaN is ignored.
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    int tag() const { return tag_; }
    void setTag(int tag);
    // This view or the first descendant, depth first from the back, with the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    bool userInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled);

    // Whether the presenter cuts this view's subviews at its bounds (true by default
    // here); a bar may let a badge hang out of it. Hit testing still stops at the bounds.
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask);
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool autoresizes);

    // Hierarchy, subviews ordered back to front. Adding a view takes it from its
    // old superview; adding a view to itself or to its own subtree is refused.
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    // The window this view is in, or none.
    std::shared_ptr<Window> window() const;
    bool isDescendantOfView(const View* view) const;
    // An existing subview moves to the front.
    void addSubview(const std::shared_ptr<View>& view);
    // The index is clamped to the number of subviews (after taking the view out).
    void insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index);
    // A sibling that is not a subview of this view refuses the insertion.
    void insertSubviewBelowSubview(const std::shared_ptr<View>& view,
                                   const std::shared_ptr<View>& sibling);
    void insertSubviewAboveSubview(const std::shared_ptr<View>& view,
                                   const std::shared_ptr<View>& sibling);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void removeFromSuperview();

    // Converts between bounds coordinate systems. A null view means the topmost
    // ancestor (the window, when the view is in one).
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointToView(Point point, const std::shared_ptr<View>& view) const {
        return convertPointToView(point, view.get());
    }
    Point convertPointFromView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const std::shared_ptr<View>& view) const {
        return convertPointFromView(point, view.get());
    }
    Rect convertRectToView(Rect rect, const View* view) const;

    // The part of this view's edges that the screen's safe area (the device
    // profile's, turned with the interface) does not cover; zero outside a window.
    EdgeInsets safeAreaInsets() const;

    // The deepest view under the point (in this view's bounds coordinates) that is
    // shown, more than 0.01 opaque, takes user interaction and contains the point;
    // subviews outside this view's bounds are not reached. Front subviews first.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;

    // Gesture recognizers; a recognizer belongs to one view at a time.
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestureRecognizers_;
    }
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);

    // Touches the application delivers to the hit view (window coordinates). A
    // recognizer that recognizes cancels them (touchesCancelled). Empty here.
    virtual void touchesBegan(Point locationInWindow);
    virtual void touchesMoved(Point locationInWindow);
    virtual void touchesEnded(Point locationInWindow);
    virtual void touchesCancelled();

    // Layout. A view needing layout is laid out in a later main-loop turn, or now by
    // layoutIfNeeded; its view controller hears viewWillLayoutSubviews and
    // viewDidLayoutSubviews around layoutSubviews. Size changes and subview changes
    // mark a view.
    virtual void layoutSubviews();
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view when marked, then its subviews.
    void layoutIfNeeded();

    // Animates alpha and frame changes made by the block; see AnimationClock.
    static void animateWithDuration(double seconds, std::function<void()> animations,
                                    std::function<void(bool finished)> completion = {});
    // At most one per property; the model already holds each one's final value.
    const std::vector<ViewAnimation>& activeAnimations() const { return animations_; }
    const ViewAnimation* activeAnimation(AnimatedProperty property) const;

    // One observer per view; the presenter sets it. Empty removes it.
    void setChangeObserver(ChangeObserver observer) { observer_ = std::move(observer); }

    // The view controller whose view this is, if any.
    std::shared_ptr<ViewController> owningViewController() const {
        return owningController_.lock();
    }

  protected:
    // Runs for every announced change, before the observer hears it.
    virtual void didChange(ViewChange change);
    virtual void didMoveToSuperview();
    // Also when an ancestor moved this view into or out of a window.
    virtual void didMoveToWindow();
    void announce(ViewChange change);

  private:
    friend class AnimationClock;
    friend class ViewController;

    void detachFromSuperview();
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void subviewsChanged();
    void notifyMovedToWindow(const Window* oldWindow);
    void resizeSubviewsWithOldSize(Size oldSize);
    void resizeWithOldSuperviewSize(Size oldSize, Size newSize);
    Point convertToSuperview(Point point) const;
    Point convertFromSuperview(Point point) const;
    Point convertToScreen(Point point) const;
    Point convertFromScreen(Point point) const;

    // The animation clock's bookkeeping; each returns the replaced animation's group.
    std::optional<std::uint64_t> replaceAnimation(const ViewAnimation& animation);
    std::optional<std::uint64_t> removeAnimation(AnimatedProperty property);
    void removeAnimation(AnimatedProperty property, std::uint64_t groupId);

    Rect frame_;
    Point boundsOrigin_;
    double transformScale_ = 1;
    double alpha_ = 1;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool clipsToBounds_ = true;
    unsigned autoresizingMask_ = AutoresizingMask::None;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = false;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    std::vector<ViewAnimation> animations_;
    std::weak_ptr<ViewController> owningController_;
    ChangeObserver observer_;
};

}  // namespace vellora::platform
