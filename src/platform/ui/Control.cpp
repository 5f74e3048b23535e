/*
 * Turns one touch, or a Space or Return press, into control events and hands them to the
 * registered targets. A touch runs from touchesBegan through touchesMoved to touchesEnded or
 * touchesCancelled, with touchDown_ marking it as live, so later calls do nothing unless a touch
 * began while the control was enabled. Subclasses follow the finger through the tracking hooks,
 * which receive points in the control's own coordinates.
 */
#include "platform/ui/Control.h"

#include <memory>

namespace vellora::platform {

Control::Control(Rect frame) : View(frame) {
}

void Control::addTarget(unsigned events, Action action) {
    if (events != 0 && action) {
        targets_.push_back(Target{events, std::move(action)});
    }
}

// Needs a shared_ptr owner, since shared_from_this throws without one. Events go out in the fixed
// order listed here, whatever order targets were added: a target registered for TouchUpInside and
// ValueChanged, sent both at once, runs twice, TouchUpInside first.
void Control::sendActionsForControlEvents(unsigned events) {
    // An action may drop the last reference to this control, or change its targets.
    const auto keep = shared_from_this();
    const auto targets = targets_;
    for (const unsigned event :
         {ControlEvent::TouchDown, ControlEvent::TouchUpInside, ControlEvent::TouchUpOutside,
          ControlEvent::TouchCancel, ControlEvent::ValueChanged}) {
        if ((events & event) == 0) {
            continue;
        }
        for (const auto& target : targets) {
            if ((target.events & event) != 0) {
                target.action(*this, event);
            }
        }
    }
}

bool Control::keyPressed(Key key) {
    if (!enabled_ || (key != Key::Space && key != Key::Return)) {
        return false;
    }
    sendActionsForControlEvents(ControlEvent::TouchUpInside);
    return true;
}

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    // enabled_ is already false here, so TouchCancel actions see the state as Disabled.
    if (!enabled && touchDown_) {
        touchesCancelled();
    }
    announce(ViewChange::Content);
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) {
        return;
    }
    highlighted_ = highlighted;
    announce(ViewChange::Content);
}

void Control::setSelected(bool selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    announce(ViewChange::Content);
}

// Disabled outranks highlighted, which outranks selected: a selected control reads Highlighted
// while pressed.
ControlState Control::state() const {
    if (!enabled_) {
        return ControlState::Disabled;
    }
    if (highlighted_) {
        return ControlState::Highlighted;
    }
    return selected_ ? ControlState::Selected : ControlState::Normal;
}

void Control::touchesBegan(Point locationInWindow) {
    if (!enabled_) {
        return;
    }
    const Point location = convertPointFromView(locationInWindow, nullptr);
    touchDown_ = true;
    touchInside_ = true;
    setHighlighted(true);
    tracking_ = beginTracking(location);
    sendActionsForControlEvents(ControlEvent::TouchDown);
}

void Control::touchesMoved(Point locationInWindow) {
    if (!touchDown_) {
        return;
    }
    const Point location = convertPointFromView(locationInWindow, nullptr);
    touchInside_ = bounds().contains(location);
    setHighlighted(touchInside_);
    // Once continueTracking returns false it is not called again for this touch, but highlighting
    // continues and endTracking or cancelTracking still runs.
    if (tracking_) {
        tracking_ = continueTracking(location);
    }
}

void Control::touchesEnded(Point locationInWindow) {
    if (!touchDown_) {
        return;
    }
    const Point location = convertPointFromView(locationInWindow, nullptr);
    touchInside_ = bounds().contains(location);
    // Cleared before any action runs, so an action that disables the control does not add a
    // TouchCancel after the touch-up.
    touchDown_ = false;
    tracking_ = false;
    setHighlighted(false);
    endTracking(location);
    sendActionsForControlEvents(touchInside_ ? ControlEvent::TouchUpInside
                                             : ControlEvent::TouchUpOutside);
    touchInside_ = false;
}

void Control::touchesCancelled() {
    if (!touchDown_) {
        return;
    }
    touchDown_ = false;
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    cancelTracking();
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

bool Control::beginTracking(Point) {
    return true;
}

bool Control::continueTracking(Point) {
    return true;
}

void Control::endTracking(Point) {
}

void Control::cancelTracking() {
}

}  // namespace vellora::platform
