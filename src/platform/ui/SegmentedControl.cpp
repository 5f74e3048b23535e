#include "platform/ui/SegmentedControl.h"

#include <cmath>

namespace vellora::platform {

SegmentedControl::SegmentedControl(Rect frame) : Control(frame) {
}

SegmentedControl::SegmentedControl(Rect frame, std::vector<Segment> segments)
    : Control(frame), segments_(std::move(segments)) {
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    if (index < 0 || index >= numberOfSegments()) {
        // Keeps selected_ either NoSegment or a valid index.
        index = NoSegment;
    }
    if (index != selected_) {
        selected_ = index;
        announce(ViewChange::Content);
    }
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int index) const {
    return index >= 0 && index < numberOfSegments() &&
           segments_[static_cast<std::size_t>(index)].enabled;
}

void SegmentedControl::setEnabledForSegmentAtIndex(bool enabled, int index) {
    if (index < 0 || index >= numberOfSegments()) {
        return;
    }
    auto& segment = segments_[static_cast<std::size_t>(index)];
    if (segment.enabled != enabled) {
        segment.enabled = enabled;
        announce(ViewChange::Content);
    }
}

Rect SegmentedControl::frameForSegment(int index) const {
    if (index < 0 || index >= numberOfSegments()) {
        return Rect{};
    }
    // The range check above also rules out an empty control, so the count is not zero here.
    const double width = bounds().width() / numberOfSegments();
    return Rect{{width * index, 0}, {width, bounds().height()}};
}

int SegmentedControl::segmentAtPoint(Point location) const {
    if (segments_.empty() || !Rect{{0, 0}, bounds().size}.contains(location)) {
        return NoSegment;
    }
    const double width = bounds().width() / numberOfSegments();
    const int index = static_cast<int>(std::floor(location.x / width));
    // At width 300 with three segments, x = 250 gives index 2. Rounding near the right edge could
    // give 3, which is brought back to the last segment.
    return index < numberOfSegments() ? index : numberOfSegments() - 1;
}

void SegmentedControl::setTintColor(Color color) {
    if (!(color == tintColor_)) {
        tintColor_ = color;
        announce(ViewChange::Content);
    }
}

int SegmentedControl::enabledSegmentFrom(int step, bool wrap) const {
    const int count = numberOfSegments();
    int index = selected_ == NoSegment ? (step > 0 ? -1 : count) : selected_;
    for (int tried = 0; tried < count; ++tried) {
        index += step;
        if (wrap) {
            index = (index + count) % count;
        } else if (index < 0 || index >= count) {
            return NoSegment;
        }
        if (index != selected_ && isEnabledForSegmentAtIndex(index)) {
            return index;
        }
    }
    return NoSegment;
}

bool SegmentedControl::keyPressed(Key key) {
    int index = NoSegment;
    switch (key) {
        case Key::Left:
            index = enabledSegmentFrom(-1, false);
            break;
        case Key::Right:
            index = enabledSegmentFrom(1, false);
            break;
        case Key::Space:
        case Key::Return:
            index = enabledSegmentFrom(1, true);
            break;
        default:
            return false;
    }
    if (isEnabled() && index != NoSegment) {
        setSelectedSegmentIndex(index);
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
    return true;
}

void SegmentedControl::endTracking(Point location) {
    const int index = segmentAtPoint(location);
    if (index == NoSegment || index == selected_ || !isEnabledForSegmentAtIndex(index)) {
        return;
    }
    // Selected before the actions are sent, so handlers read the new index.
    setSelectedSegmentIndex(index);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

}  // namespace vellora::platform
