/*
 * Drives a gesture's state from the touches delivered to it. The deliver methods drop touches that
 * are disabled or untracked, record the location and call the virtual touch hooks, where a
 * subclass calls setState. That one method tells the application, settles the recognizers waiting
 * on this one, then runs the actions. A touch must start with deliverTouchesBegan, or its later
 * events are ignored, and end with finishTouches, which makes the recognizer ready again.
 */
#include "platform/ui/GestureRecognizer.h"

#include <utility>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

bool isFinal(GestureRecognizerState state) {
    return state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled ||
           state == GestureRecognizerState::Failed;
}

}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) {
        actions_.push_back(std::move(action));
    }
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(Action action) {
    if (action) {
        actions_.push_back(std::move(action));
    }
}

// Turning it back on during the same touch does not resume the gesture: tracking_ stays false
// until the next deliverTouchesBegan.
void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (enabled || !tracking_) {
        return;
    }
    // Cleared before setState, so an action run by the cancellation already sees no tracked touch.
    tracking_ = false;
    if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Cancelled);
    } else if (state_ == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    }
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (view == nullptr) {
        return location_;
    }
    auto myView = this->view();
    auto window = myView ? myView->window() : nullptr;
    return view->convertPointFromView(location_, window.get());
}

void GestureRecognizer::requireGestureRecognizerToFail(
    const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) {
        return;
    }
    // Holds one requirement: a later call replaces it, while the earlier recognizer keeps its
    // stale entry in dependents_, which setState skips. Both links are weak, so two recognizers
    // never keep each other alive.
    requiredToFail_ = other;
    other->dependents_.push_back(weak_from_this());
}

bool GestureRecognizer::requiredRecognizerHasFailed() const {
    const auto other = requiredToFail_.lock();
    // A required recognizer that no longer exists counts as failed; otherwise the waiting one
    // could never recognize.
    return !other || other->state() == GestureRecognizerState::Failed;
}

void GestureRecognizer::requiredRecognizerFailed() {
}

void GestureRecognizer::touchesBegan(Point) {
}
void GestureRecognizer::touchesMoved(Point) {
}
void GestureRecognizer::touchesEnded(Point) {
}
void GestureRecognizer::touchesCancelled() {
}

void GestureRecognizer::reset() {
    // Assigned directly because setState refuses to leave a final state; no actions run.
    state_ = GestureRecognizerState::Possible;
}

void GestureRecognizer::setState(GestureRecognizerState state) {
    using S = GestureRecognizerState;
    if (isFinal(state_) || (state == state_ && state != S::Changed)) {
        return;
    }
    const S previous = state_;
    state_ = state;
    const auto keep = weak_from_this().lock();  // an action may drop the last reference
    // The moment of recognition: Began for a continuous gesture, Ended for a discrete one. Began
    // -> Ended does not pass here again.
    if (previous == S::Possible && (state == S::Began || state == S::Ended)) {
        Application::shared().gestureRecognized(*this);
    }
    if (state == S::Failed ||
        (previous == S::Possible && (state == S::Began || state == S::Ended))) {
        // Iterates over a copy, since the calls below may add dependents and invalidate the
        // iterators.
        const auto dependents = dependents_;
        for (const auto& weak : dependents) {
            const auto dependent = weak.lock();
            if (!dependent || dependent->requiredToFail_.lock().get() != this) {
                continue;
            }
            if (state == S::Failed) {
                dependent->requiredRecognizerFailed();
            } else if (dependent->state_ == S::Possible) {
                // Recursive: the dependent's failure is passed on to the recognizers that wait for
                // it in turn.
                dependent->setState(S::Failed);
            }
        }
    }
    if (state == S::Possible || state == S::Failed) {
        return;
    }
    // Copied so that an action may call addTarget during the loop; the new action first runs on
    // the next change.
    const auto actions = actions_;
    for (const auto& action : actions) {
        action(*this);
    }
}

void GestureRecognizer::deliverTouchesBegan(Point locationInWindow, int touches) {
    if (!enabled_) {
        return;
    }
    tracking_ = true;
    numberOfTouches_ = touches;
    location_ = locationInWindow;
    touchesBegan(locationInWindow);
}

void GestureRecognizer::deliverTouchesMoved(Point locationInWindow) {
    if (!enabled_ || !tracking_) {
        return;
    }
    location_ = locationInWindow;
    touchesMoved(locationInWindow);
}

void GestureRecognizer::deliverTouchesEnded(Point locationInWindow) {
    if (!enabled_ || !tracking_) {
        return;
    }
    location_ = locationInWindow;
    touchesEnded(locationInWindow);
}

void GestureRecognizer::deliverTouchesCancelled() {
    if (!enabled_ || !tracking_) {
        return;
    }
    // The location stays where the touch last was, and tracking_ stays set until finishTouches.
    touchesCancelled();
}

void GestureRecognizer::finishTouches() {
    tracking_ = false;
    numberOfTouches_ = 0;
    reset();
}

void GestureRecognizer::failBecauseAnotherRecognized() {
    if (state_ == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    }
}

}  // namespace vellora::platform
