/*
 * Implements the view tree: superviews own their subviews, and the link back up is weak. Setters
 * ignore a value already held; otherwise they store it and announce it, first to didChange and
 * then to the observer. A new bounds size also resizes the subviews by their masks and marks the
 * view for layout. Marked views wait in a shared queue for a later main-loop turn, unless
 * layoutIfNeeded reaches them sooner. Points convert one superview at a time, and hit testing uses
 * the same conversion on the way down.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AnimationClock.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

// Views marked for layout, laid out together in one later main-loop turn.
struct LayoutQueue {
    // Weak references, so a view may die while it waits and is then skipped.
    std::vector<std::weak_ptr<View>> pending;
    bool posted = false;
};

LayoutQueue& layoutQueue() {
    // One queue serves all views and has no lock, so marking and laying out must stay on one
    // thread.
    static LayoutQueue queue;
    return queue;
}

void runLayoutPass() {
    auto& queue = layoutQueue();
    // The flag is cleared and the list moved out before any layout runs. Views marked during the
    // pass then go into a fresh list with its own turn, and do not change the list being walked.
    queue.posted = false;
    auto pending = std::move(queue.pending);
    queue.pending.clear();
    for (const auto& weakView : pending) {
        auto view = weakView.lock();
        if (!view) {
            continue;
        }
        // Lay out from the top, so superviews place their subviews before those lay out.
        while (auto superview = view->superview()) {
            view = superview;
        }
        // Several marked views of one tree lead to the same top; after the first of them, the
        // others find the layout done.
        view->layoutIfNeeded();
    }
}

// The flexible parts of one axis (margin before, length, margin after) share the
// change of the superview's length in proportion to their lengths; evenly when
// those lengths are all zero.
void resizeAxis(double& position, double& length, double oldSuper, double newSuper, bool flexBefore,
                bool flexLength, bool flexAfter) {
    // With position 20, length 60, a superview going from 100 to 150 and all three parts flexible,
    // the shares are 20, 60 and 20 of 100. Position grows by 10 to 30 and length by 30 to 90,
    // which leaves a margin of 30 after it.
    const double delta = newSuper - oldSuper;
    const int flexible = int{flexBefore} + int{flexLength} + int{flexAfter};
    if (delta == 0 || flexible == 0) {
        return;
    }
    // Parts with a negative length, such as the margin of a view that sticks out, count as zero
    // and take no share.
    double before = flexBefore ? std::max(0.0, position) : 0;
    double span = flexLength ? std::max(0.0, length) : 0;
    double after = flexAfter ? std::max(0.0, oldSuper - position - length) : 0;
    double total = before + span + after;
    // A view of zero width at position 0 with only its width flexible would divide by zero; here
    // it takes the whole change.
    if (total <= 0) {
        before = flexBefore ? 1 : 0;
        span = flexLength ? 1 : 0;
        total = flexible;
    }
    // The margin after needs no update, as it is whatever the other two leave.
    position += delta * before / total;
    length += delta * span / total;
}

}  // namespace

View::View(Rect frame) : frame_(frame) {
}

View::~View() = default;

Rect View::bounds() const {
    // The stored frame is already scaled, so the bounds size is derived from it: a frame 200 wide
    // at scale 2 has bounds 100 wide.
    if (transformScale_ == 1) {
        return Rect{boundsOrigin_, frame_.size};
    }
    return Rect{boundsOrigin_,
                {frame_.size.width / transformScale_, frame_.size.height / transformScale_}};
}

void View::setFrame(Rect frame) {
    if (frame == frame_) {
        return;
    }
    const Rect old = frame_;
    // Taken before frame_ changes, because bounds() is computed from it.
    const Size oldBounds = bounds().size;
    frame_ = frame;
    AnimationClock::frameChanged(*this, old, frame);
    announce(ViewChange::Frame);
    // A move without a resize leaves the subviews and their layout alone.
    if (oldBounds != bounds().size) {
        resizeSubviewsWithOldSize(oldBounds);
        setNeedsLayout();
    }
}

void View::setTransformScale(double scale) {
    // bounds() divides by the scale, so zero, negative, NaN and infinite values are refused.
    if (!(scale > 0) || std::isinf(scale) || scale == transformScale_) {
        return;
    }
    // Size and centre are read under the old scale and then kept. A 100 x 40 frame centred at (50,
    // 20) going from scale 1 to 2 becomes 200 x 80 at (-50, -20). The bounds size stays the same,
    // so subviews are not resized.
    const Size size = bounds().size;
    const Point c = center();
    transformScale_ = scale;
    const Size scaled{size.width * scale, size.height * scale};
    const Rect old = frame_;
    frame_ = Rect{{c.x - scaled.width / 2, c.y - scaled.height / 2}, scaled};
    AnimationClock::frameChanged(*this, old, frame_);
    announce(ViewChange::Frame);
}

void View::setBounds(Rect bounds) {
    // The origin shifts the coordinates the subviews live in; it does not touch the frame, so it
    // has its own announcement.
    if (bounds.origin != boundsOrigin_) {
        boundsOrigin_ = bounds.origin;
        announce(ViewChange::Bounds);
        setNeedsLayout();
    }
    // The size goes through setFrame around the old centre, so autoresizing and animation follow
    // as for any frame change. At scale 2, bounds 100 wide need a frame 200 wide.
    if (bounds.size != this->bounds().size) {
        const Point c = center();
        const Size scaled{bounds.size.width * transformScale_,
                          bounds.size.height * transformScale_};
        setFrame(Rect{{c.x - scaled.width / 2, c.y - scaled.height / 2}, scaled});
    }
}

void View::setCenter(Point center) {
    setFrame(
        Rect{{center.x - frame_.size.width / 2, center.y - frame_.size.height / 2}, frame_.size});
}

void View::setAlpha(double alpha) {
    // std::clamp does not stop NaN, which would also never compare equal to the held value.
    if (std::isnan(alpha)) {
        return;
    }
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) {
        return;
    }
    const double old = alpha_;
    alpha_ = alpha;
    AnimationClock::alphaChanged(*this, old, alpha);
    announce(ViewChange::Alpha);
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) {
        return;
    }
    hidden_ = hidden;
    announce(ViewChange::Hidden);
}

void View::setBackgroundColor(std::optional<Color> color) {
    if (color == backgroundColor_) {
        return;
    }
    backgroundColor_ = color;
    announce(ViewChange::BackgroundColor);
}

void View::setTag(int tag) {
    if (tag == tag_) {
        return;
    }
    tag_ = tag;
    announce(ViewChange::Tag);
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // The search goes depth first with the view itself before its subviews, so with duplicate tags
    // the first one met wins.
    if (tag_ == tag) {
        return weak_from_this().lock();
    }
    for (const auto& subview : subviews_) {
        if (auto found = subview->viewWithTag(tag)) {
            return found;
        }
    }
    return nullptr;
}

void View::setUserInteractionEnabled(bool enabled) {
    if (enabled == userInteractionEnabled_) {
        return;
    }
    userInteractionEnabled_ = enabled;
    announce(ViewChange::UserInteractionEnabled);
}

void View::setClipsToBounds(bool clips) {
    if (clips != clipsToBounds_) {
        clipsToBounds_ = clips;
        announce(ViewChange::Content);
    }
}

void View::setAutoresizingMask(unsigned mask) {
    if (mask == autoresizingMask_) {
        return;
    }
    autoresizingMask_ = mask;
    announce(ViewChange::AutoresizingMask);
}

void View::setAutoresizesSubviews(bool autoresizes) {
    if (autoresizes == autoresizesSubviews_) {
        return;
    }
    autoresizesSubviews_ = autoresizes;
    announce(ViewChange::AutoresizesSubviews);
}

std::shared_ptr<Window> View::window() const {
    auto view = std::const_pointer_cast<View>(weak_from_this().lock());
    // A view that is not held by a shared_ptr, as during construction, cannot be locked, so the
    // search starts at its superview. Otherwise it starts at the view itself, so a window is its
    // own window.
    if (!view) {
        view = superview();
    }
    for (; view; view = view->superview()) {
        if (auto window = std::dynamic_pointer_cast<Window>(view)) {
            return window;
        }
    }
    return nullptr;
}

bool View::isDescendantOfView(const View* view) const {
    // A view counts as its own descendant; insertSubview relies on that to refuse adding a view to
    // itself.
    if (view == this) {
        return true;
    }
    for (auto ancestor = superview(); ancestor; ancestor = ancestor->superview()) {
        if (ancestor.get() == view) {
            return true;
        }
    }
    return false;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    // Adding a view that is already here just moves it to the front.
    if (view && view->superview().get() == this) {
        bringSubviewToFront(view);
        return;
    }
    insertSubview(view, subviews_.size());
}

void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index) {
    insertSubview(view, index);
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& view,
                                     const std::shared_ptr<View>& sibling) {
    if (!view || view == sibling) {
        return;
    }
    auto at = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (!sibling || at == subviews_.end()) {
        Log::write("View: the sibling to insert below is not a subview");
        return;
    }
    auto index = static_cast<std::size_t>(at - subviews_.begin());
    auto current = std::find(subviews_.begin(), subviews_.end(), view);
    // The index must count without the view itself. In A, B, C, placing A below C finds C at 2,
    // lowers it to 1 and gives B, A, C.
    if (current != subviews_.end() && current < at) {
        --index;  // the sibling moves down once the view is taken out
    }
    insertSubview(view, index);
}

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& view,
                                     const std::shared_ptr<View>& sibling) {
    if (!view || view == sibling) {
        return;
    }
    auto at = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (!sibling || at == subviews_.end()) {
        Log::write("View: the sibling to insert above is not a subview");
        return;
    }
    auto index = static_cast<std::size_t>(at - subviews_.begin()) + 1;
    auto current = std::find(subviews_.begin(), subviews_.end(), view);
    // Same correction as for inserting below: in A, B, C, placing A above B starts at 2, drops to
    // 1 and gives B, A, C.
    if (current != subviews_.end() && current < at) {
        --index;
    }
    insertSubview(view, index);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    // Without this check, insertSubview would adopt a view that belongs elsewhere.
    if (view && view->superview().get() == this) {
        insertSubview(view, 0);
    }
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    if (view && view->superview().get() == this) {
        // The size is one too many once the view is taken out; insertSubview limits it.
        insertSubview(view, subviews_.size());
    }
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) {
        return;
    }
    // A view placed under its own descendant would close a loop of owning pointers, and the walks
    // up the superviews would never end.
    if (isDescendantOfView(view.get())) {
        Log::write("View: a view cannot be added to itself or to its own subviews");
        return;
    }
    const auto keep = view;  // the caller's reference may be the old superview's
    auto oldSuperview = view->superview();
    // Within the same superview only the order changes, so the move hooks stay silent, and nothing
    // is announced if the view ends up where it was.
    if (oldSuperview.get() == this) {
        auto at = std::find(subviews_.begin(), subviews_.end(), view);
        const auto from = static_cast<std::size_t>(at - subviews_.begin());
        subviews_.erase(at);
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
        if (from != index) {
            subviewsChanged();
        }
        return;
    }
    // window() walks up the superviews, so it has to be read before the view leaves its old place.
    const auto oldWindow = view->window();
    if (oldSuperview) {
        auto& siblings = oldSuperview->subviews_;
        // The erase relies on a rule kept throughout: a view whose superview is set is in that
        // superview's list.
        siblings.erase(std::find(siblings.begin(), siblings.end(), view));
        oldSuperview->subviewsChanged();
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    // The list and the back link are both set before any hook runs, so didMoveToSuperview and
    // observers see the new place.
    keep->superview_ = weak_from_this();
    keep->announce(ViewChange::Superview);
    keep->didMoveToSuperview();
    keep->notifyMovedToWindow(oldWindow.get());
    keep->setNeedsLayout();
    // The new superview is announced last, when the view has been told of its move.
    subviewsChanged();
}

void View::removeFromSuperview() {
    auto superview = superview_.lock();
    if (!superview) {
        return;
    }
    const auto keep = weak_from_this().lock();  // the superview may hold the last reference
    // Read while the link is still there; after the reset the walk up would no longer reach the
    // window.
    const auto oldWindow = window();
    auto& siblings = superview->subviews_;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [this](const auto& s) { return s.get() == this; }));
    // Detached before the hooks run, so they see a view without a superview.
    superview_.reset();
    announce(ViewChange::Superview);
    didMoveToSuperview();
    notifyMovedToWindow(oldWindow.get());
    superview->subviewsChanged();
}

void View::subviewsChanged() {
    announce(ViewChange::Subviews);
    setNeedsLayout();
}

void View::notifyMovedToWindow(const Window* oldWindow) {
    // Moving within one window, or between two places outside any window, is not reported.
    if (window().get() == oldWindow) {
        return;
    }
    didMoveToWindow();
    // Walks a copy, because didMoveToWindow and the hooks below it may add or remove subviews.
    const auto subviews = subviews_;
    for (const auto& subview : subviews) {
        subview->notifyMovedToWindow(oldWindow);
    }
}

Point View::convertToSuperview(Point point) const {
    // With bounds origin 10, scale 2 and frame x 100, point 15 becomes (15 - 10) * 2 + 100 = 110.
    // convertFromSuperview undoes it: (110 - 100) / 2 + 10 = 15.
    return Point{(point.x - boundsOrigin_.x) * transformScale_ + frame_.origin.x,
                 (point.y - boundsOrigin_.y) * transformScale_ + frame_.origin.y};
}

Point View::convertFromSuperview(Point point) const {
    return Point{(point.x - frame_.origin.x) / transformScale_ + boundsOrigin_.x,
                 (point.y - frame_.origin.y) / transformScale_ + boundsOrigin_.y};
}

Point View::convertToScreen(Point point) const {
    Point q = convertToSuperview(point);
    // The topmost view's frame is applied too, so that frame is taken to be in screen coordinates.
    for (auto view = superview(); view; view = view->superview()) {
        q = view->convertToSuperview(q);
    }
    return q;
}

Point View::convertFromScreen(Point point) const {
    // Each step needs the point in the superview's coordinates, so the ancestors are collected
    // upwards and applied from the top down.
    std::vector<std::shared_ptr<View>> ancestors;
    for (auto view = superview(); view; view = view->superview()) {
        ancestors.push_back(view);
    }
    Point q = point;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        q = (*it)->convertFromSuperview(q);
    }
    return convertFromSuperview(q);
}

Point View::convertPointToView(Point point, const View* view) const {
    if (view != nullptr) {
        // Going through the screen lets the two views sit in different branches of the tree.
        return view->convertFromScreen(convertToScreen(point));
    }
    // Up to the topmost ancestor's bounds, leaving out where that one sits.
    Point q = point;
    const View* current = this;
    std::shared_ptr<View> holder;
    while ((holder = current->superview())) {
        q = current->convertToSuperview(q);
        current = holder.get();
    }
    return q;
}

Point View::convertPointFromView(Point point, const View* view) const {
    if (view != nullptr) {
        return convertFromScreen(view->convertToScreen(point));
    }
    const View* top = this;
    std::shared_ptr<View> holder;
    for (auto ancestor = superview(); ancestor; ancestor = ancestor->superview()) {
        holder = ancestor;
        top = holder.get();
    }
    // The point is in the topmost ancestor's own coordinates, so it first goes out through that
    // view's frame and then down to this one.
    return convertFromScreen(top->convertToSuperview(point));
}

Rect View::convertRectToView(Rect rect, const View* view) const {
    // Sizes grow by the scales between this view and the top and shrink by the view's.
    const auto scaleToTop = [](const View* v) {
        double scale = 1;
        std::shared_ptr<View> holder;
        // The topmost view's scale is left out. For two views under the same top it would cancel
        // anyway, and for null the target is that view's own bounds.
        for (auto up = v->superview(); up; up = up->superview()) {
            scale *= v->transformScale_;
            holder = up;
            v = holder.get();
        }
        return scale;
    };
    // From a view at scale 2 to a sibling at scale 1 the ratio is 2, so a width of 10 becomes 20.
    const double ratio = scaleToTop(this) / (view != nullptr ? scaleToTop(view) : 1.0);
    return Rect{convertPointToView(rect.origin, view),
                {rect.size.width * ratio, rect.size.height * ratio}};
}

EdgeInsets View::safeAreaInsets() const {
    if (!window()) {
        return {};
    }
    const auto& screen = Screen::main();
    const Rect safe = screen.bounds().insetBy(screen.safeAreaInsets());
    const Rect mine{convertToScreen(boundsOrigin_), frame_.size};
    const auto within = [](double inset, double length) {
        // An inset is how far the unsafe strip reaches into the view. With a safe area starting at
        // y 20, a view at y 0 gets 20, one at y 30 gets 0 instead of -10, and one just 10 high at
        // y 0 gets 10.
        return std::clamp(inset, 0.0, std::max(0.0, length));
    };
    return EdgeInsets{within(safe.minY() - mine.minY(), mine.height()),
                      within(safe.minX() - mine.minX(), mine.width()),
                      within(mine.maxY() - safe.maxY(), mine.height()),
                      within(mine.maxX() - safe.maxX(), mine.width())};
}

bool View::pointInside(Point point) const {
    return bounds().contains(point);
}

std::shared_ptr<View> View::hitTest(Point point) {
    // Failing here rules out the whole branch, so a subview that sticks out of its superview gets
    // no touches in the outer part.
    if (hidden_ || !userInteractionEnabled_ || alpha_ <= 0.01 || !pointInside(point)) {
        return nullptr;
    }
    const auto subviews = subviews_;  // a subclass's hitTest may change the hierarchy
    // The last subview lies in front, so it is asked first.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto hit = (*it)->hitTest((*it)->convertFromSuperview(point))) {
            return hit;
        }
    }
    // No subview took the point, so it belongs to this view; the result is null if no shared_ptr
    // holds it.
    return weak_from_this().lock();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer || std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                                 recognizer) != gestureRecognizers_.end()) {
        return;
    }
    // A recognizer serves one view at a time, so it leaves the previous one first.
    if (auto previous = recognizer->view()) {
        previous->removeGestureRecognizer(recognizer);
    }
    gestureRecognizers_.push_back(recognizer);
    recognizer->view_ = weak_from_this();
    announce(ViewChange::GestureRecognizers);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto at = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (at == gestureRecognizers_.end()) {
        return;
    }
    gestureRecognizers_.erase(at);
    // The back link is cleared before the announcement, so observers find the recognizer detached.
    recognizer->view_.reset();
    announce(ViewChange::GestureRecognizers);
}

void View::touchesBegan(Point) {
}
void View::touchesMoved(Point) {
}
void View::touchesEnded(Point) {
}
void View::touchesCancelled() {
}

void View::layoutSubviews() {
}

void View::setNeedsLayout() {
    // A marked view is not queued a second time.
    if (needsLayout_) {
        return;
    }
    needsLayout_ = true;
    auto self = weak_from_this();
    // The flag stays set, so a view marked in its constructor is laid out once the pass of a
    // superview reaches it.
    if (self.expired()) {
        return;  // not held by a shared_ptr: only layoutIfNeeded lays it out
    }
    auto& queue = layoutQueue();
    queue.pending.push_back(std::move(self));
    // One posted turn serves all views marked before it runs.
    if (!queue.posted) {
        queue.posted = true;
        MainQueue::post(runLayoutPass);
    }
}

void View::layoutIfNeeded() {
    // Callbacks during layout may drop the last outside reference to this view.
    const auto keep = weak_from_this().lock();
    if (needsLayout_) {
        // Cleared before the callbacks, so a mark set during layout asks for another pass and is
        // not lost.
        needsLayout_ = false;
        const auto controller = owningViewController();
        if (controller) {
            controller->viewWillLayoutSubviews();
        }
        layoutSubviews();
        if (controller) {
            controller->viewDidLayoutSubviews();
        }
    }
    // Copied after the view's own layout, so subviews added there are included. They are visited
    // even if this view was not marked, because marks are not passed up.
    const auto subviews = subviews_;
    for (const auto& subview : subviews) {
        subview->layoutIfNeeded();
    }
}

void View::animateWithDuration(double seconds, std::function<void()> animations,
                               std::function<void(bool finished)> completion) {
    AnimationClock::animate(seconds, std::move(animations), std::move(completion));
}

const ViewAnimation* View::activeAnimation(AnimatedProperty property) const {
    for (const auto& animation : animations_) {
        if (animation.property == property) {
            // Points into the view's own list, so it is good only until an animation is added or
            // removed.
            return &animation;
        }
    }
    return nullptr;
}

std::optional<std::uint64_t> View::replaceAnimation(const ViewAnimation& animation) {
    std::optional<std::uint64_t> replaced;
    auto at = std::find_if(animations_.begin(), animations_.end(),
                           [&](const auto& a) { return a.property == animation.property; });
    if (at != animations_.end()) {
        // The group of the replaced animation is returned, so the caller can tell which group lost
        // it. Replacing in place keeps one animation per property.
        replaced = at->groupId;
        *at = animation;
    } else {
        animations_.push_back(animation);
    }
    announce(ViewChange::Animations);
    return replaced;
}

std::optional<std::uint64_t> View::removeAnimation(AnimatedProperty property) {
    auto at = std::find_if(animations_.begin(), animations_.end(),
                           [&](const auto& a) { return a.property == property; });
    if (at == animations_.end()) {
        return std::nullopt;
    }
    const auto groupId = at->groupId;
    animations_.erase(at);
    announce(ViewChange::Animations);
    return groupId;
}

void View::removeAnimation(AnimatedProperty property, std::uint64_t groupId) {
    auto at = std::find_if(animations_.begin(), animations_.end(), [&](const auto& a) {
        // The group must match too: if group 4 has taken over the property, the end of group 3
        // must leave it running.
        return a.property == property && a.groupId == groupId;
    });
    if (at != animations_.end()) {
        animations_.erase(at);
        announce(ViewChange::Animations);
    }
}

void View::didChange(ViewChange) {
}
void View::didMoveToSuperview() {
}
void View::didMoveToWindow() {
}

void View::announce(ViewChange change) {
    // The view's own hook runs first, so an observer sees the state after the subclass has
    // reacted.
    didChange(change);
    if (observer_) {
        const auto observer = observer_;  // it may replace itself
        observer(*this, change);
    }
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
    if (!autoresizesSubviews_) {
        return;
    }
    const Size newSize = bounds().size;
    // Each resize announces changes, and an observer may alter the hierarchy, so a copy is walked.
    const auto subviews = subviews_;
    for (const auto& subview : subviews) {
        subview->resizeWithOldSuperviewSize(oldSize, newSize);
    }
}

void View::resizeWithOldSuperviewSize(Size oldSize, Size newSize) {
    const unsigned mask = autoresizingMask_;
    // Both axes are worked out on a copy and set together, which gives one frame change. That
    // setFrame resizes the next level down in turn, and with no flexible part it changes nothing.
    Rect frame = frame_;
    resizeAxis(frame.origin.x, frame.size.width, oldSize.width, newSize.width,
               (mask & AutoresizingMask::FlexibleLeftMargin) != 0,
               (mask & AutoresizingMask::FlexibleWidth) != 0,
               (mask & AutoresizingMask::FlexibleRightMargin) != 0);
    resizeAxis(frame.origin.y, frame.size.height, oldSize.height, newSize.height,
               (mask & AutoresizingMask::FlexibleTopMargin) != 0,
               (mask & AutoresizingMask::FlexibleHeight) != 0,
               (mask & AutoresizingMask::FlexibleBottomMargin) != 0);
    setFrame(frame);
}

}  // namespace vellora::platform
