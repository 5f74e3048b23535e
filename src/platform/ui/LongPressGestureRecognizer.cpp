/*
 * Recognizes a press held in place by racing a timer against movement and lifting. A touch records
 * its start and arms the timer; if that fires first the press begins, while moving too far or
 * lifting early makes it fail. Once begun, moves report changes until the touch ends or is
 * cancelled. The native calls drive the same states without the timer or the distance test.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vellora::platform {

LongPressGestureRecognizer::LongPressGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action)) {
}

LongPressGestureRecognizer::~LongPressGestureRecognizer() = default;

void LongPressGestureRecognizer::touchesBegan(Point locationInWindow) {
    if (state() != GestureRecognizerState::Possible) {
        return;
    }
    start_ = locationInWindow;
    // Seconds become whole milliseconds, so 0.5 gives 500. A negative duration counts as 0.
    const auto interval =
        std::chrono::milliseconds(std::llround(std::max(0.0, minimumPressDuration_) * 1000));
    timer_ = std::make_unique<Timer>(interval, false, [this] { pressLasted(); });
}

void LongPressGestureRecognizer::pressLasted() {
    // The timer dies with this recognizer, so `this` is alive here; the actions run
    // by setState may drop it, so nothing follows.
    if (state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Began);
    }
}

void LongPressGestureRecognizer::touchesMoved(Point locationInWindow) {
    switch (state()) {
        case GestureRecognizerState::Possible:
            // The limit holds only until the press begins. The distance is a straight line: 6
            // across and 8 down make 10, which a limit of 10 still allows.
            if (std::hypot(locationInWindow.x - start_.x, locationInWindow.y - start_.y) >
                allowableMovement_) {
                // Stopped before the state changes, since actions run by setState may drop this
                // recognizer.
                timer_.reset();
                setState(GestureRecognizerState::Failed);
            }
            break;
        case GestureRecognizerState::Began:
        case GestureRecognizerState::Changed:
            setState(GestureRecognizerState::Changed);
            break;
        default:
            break;
    }
}

void LongPressGestureRecognizer::touchesEnded(Point) {
    // A timer left running could fire after the finger has gone.
    timer_.reset();
    if (state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    } else if (state() == GestureRecognizerState::Began ||
               state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Ended);
    }
}

void LongPressGestureRecognizer::touchesCancelled() {
    timer_.reset();
    if (state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    } else if (state() == GestureRecognizerState::Began ||
               state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Cancelled);
    }
}

void LongPressGestureRecognizer::nativePressBegan() {
    // A touch timer that fires after this finds the state no longer Possible and does nothing.
    if (state() == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Began);
    }
}

void LongPressGestureRecognizer::nativePressEnded() {
    const auto keep = weak_from_this().lock();  // an action may drop the last reference
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Ended);
    }
    // Runs whether or not a press was under way, and uses members after the actions, which is why
    // the reference above is held.
    reset();
}

void LongPressGestureRecognizer::reset() {
    // The timer goes first, so an earlier press can't begin once the state has been reset.
    timer_.reset();
    GestureRecognizer::reset();
}

}  // namespace vellora::platform
