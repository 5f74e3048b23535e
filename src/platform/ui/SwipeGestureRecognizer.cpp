/*
 * Judges a swipe by the straight line from where the touch began to where it is now, whatever path
 * it took between. touchesBegan checks the finger count and stores the start, touchesMoved decides
 * once the distance is reached, and touchesEnded tries that decision a last time before failing.
 * Outside the Possible state the touch methods change nothing, so a gesture is decided once.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

namespace vellora::platform {

SwipeGestureRecognizer::SwipeGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action)) {
}

void SwipeGestureRecognizer::touchesBegan(Point locationInWindow) {
    if (state() != GestureRecognizerState::Possible) {
        return;
    }
    recognized_ = 0;
    start_ = locationInWindow;
    if (numberOfTouches() != touchesRequired_) {
        setState(GestureRecognizerState::Failed);
    }
}

void SwipeGestureRecognizer::touchesMoved(Point locationInWindow) {
    if (state() != GestureRecognizerState::Possible) {
        return;
    }
    const double dx = locationInWindow.x - start_.x;
    const double dy = locationInWindow.y - start_.y;
    // A move of (30, 40) is exactly 50 long, so it is decided here, as Down.
    if (std::hypot(dx, dy) < kMinimumDistance) {
        return;
    }
    // The dominant axis decides; a diagonal at 45 degrees counts as horizontal.
    unsigned going = 0;
    if (std::fabs(dx) >= std::fabs(dy)) {
        going = dx > 0 ? SwipeDirection::Right : SwipeDirection::Left;
    } else {
        going = dy > 0 ? SwipeDirection::Down : SwipeDirection::Up;
    }
    if ((direction_ & going) == 0) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    // Stored before the state changes, so code that runs on Ended can already read the direction.
    recognized_ = going;
    setState(GestureRecognizerState::Ended);
}

void SwipeGestureRecognizer::touchesEnded(Point locationInWindow) {
    touchesMoved(locationInWindow);
    if (state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    }
}

void SwipeGestureRecognizer::touchesCancelled() {
    if (state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    }
}

}  // namespace vellora::platform
