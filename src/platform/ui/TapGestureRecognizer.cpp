/*
 * Counts taps over several touches and ends the gesture at the last one required. taps_ and
 * firstTap_ live on from touch to touch, while touchStart_ belongs to the current one. The
 * interval timer runs between a lift and the next touch down. Every outcome goes through recognize
 * or fail, which set the final state and then reset if no touch is being tracked.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vellora::platform {
namespace {

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

TapGestureRecognizer::TapGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {
}

TapGestureRecognizer::~TapGestureRecognizer() = default;

void TapGestureRecognizer::touchesBegan(Point locationInWindow) {
    // Once all taps are made, further touches must not disturb the wait for the required
    // recognizer.
    if (state() != GestureRecognizerState::Possible || waiting_) {
        return;
    }
    // The next touch came in time, so the timer must not fail the gesture while the finger is
    // down.
    intervalTimer_.reset();
    // Distance is measured from the first tap, not the previous one, so small drifts cannot add
    // up.
    if (numberOfTouches() != touchesRequired_ ||
        (taps_ > 0 && distance(locationInWindow, firstTap_) > kAllowableTapDistance)) {
        fail();
        return;
    }
    if (taps_ == 0) {
        firstTap_ = locationInWindow;
    }
    touchStart_ = locationInWindow;
}

void TapGestureRecognizer::touchesMoved(Point locationInWindow) {
    if (state() == GestureRecognizerState::Possible && !waiting_ &&
        distance(locationInWindow, touchStart_) > kAllowableMovement) {
        fail();
    }
}

void TapGestureRecognizer::touchesEnded(Point locationInWindow) {
    if (state() != GestureRecognizerState::Possible || waiting_) {
        return;
    }
    if (distance(locationInWindow, touchStart_) > kAllowableMovement) {
        fail();
        return;
    }
    // With two taps required, the first lift makes taps_ 1 and starts the timer; the second makes
    // it 2 and goes on below.
    if (++taps_ < tapsRequired_) {
        // The default 0.35 seconds becomes 350 ms; a negative interval counts as zero.
        const auto interval =
            std::chrono::milliseconds(std::llround(std::max(0.0, maximumTapInterval_) * 1000));
        intervalTimer_ = std::make_unique<Timer>(interval, false, [this] {
            // The timer dies with this recognizer, so `this` is alive here.
            fail();
        });
        return;
    }
    if (requiredRecognizerHasFailed()) {
        recognize();
    } else {
        waiting_ = true;
    }
}

void TapGestureRecognizer::touchesCancelled() {
    if (state() == GestureRecognizerState::Possible) {
        fail();
    }
}

void TapGestureRecognizer::requiredRecognizerFailed() {
    // Without a finished tap sequence the other recognizer's failure changes nothing here.
    if (waiting_ && state() == GestureRecognizerState::Possible) {
        recognize();
    }
}

void TapGestureRecognizer::recognize() {
    const auto keep = weak_from_this().lock();  // an action may drop the last reference
    waiting_ = false;
    setState(GestureRecognizerState::Ended);
    resetIfIdle();
}

void TapGestureRecognizer::fail() {
    const auto keep = weak_from_this().lock();
    intervalTimer_.reset();
    waiting_ = false;
    setState(GestureRecognizerState::Failed);
    resetIfIdle();
}

void TapGestureRecognizer::resetIfIdle() {
    // While a touch is still tracked, the reset is left to the end of that touch.
    if (!isTrackingTouch()) {
        reset();
    }
}

void TapGestureRecognizer::reset() {
    // The end of each touch lands here too: a sequence still collecting taps (or
    // waiting for the required recognizer) keeps going.
    if (state() == GestureRecognizerState::Possible && (taps_ > 0 || waiting_)) {
        return;
    }
    taps_ = 0;
    waiting_ = false;
    intervalTimer_.reset();
    GestureRecognizer::reset();
}

}  // namespace vellora::platform
