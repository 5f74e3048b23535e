#pragma once

#include <memory>

#include "platform/dispatch/Timer.h"
#include "platform/ui/GestureRecognizer.h"

namespace vellora::platform {

// Recognizes a touch held down for minimumPressDuration seconds without moving
// more than allowableMovement points from where it went down (Began); later moves
// are Changed, lifting is Ended. Moving too far or lifting early fails it. The
// press is timed by a platform::Timer, so Timer::setTimeScale speeds it up.
class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    explicit LongPressGestureRecognizer(Action action = {});
    ~LongPressGestureRecognizer() override;

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

    // A press the toolkit recognised on an embedded native widget (a web view), whose
    // touches never reach the model: begins the gesture, and ends it (back to Possible).
    void nativePressBegan();
    void nativePressEnded();

  protected:
    void touchesBegan(Point locationInWindow) override;
    void touchesMoved(Point locationInWindow) override;
    void touchesEnded(Point locationInWindow) override;
    void touchesCancelled() override;
    void reset() override;

  private:
    void pressLasted();

    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    Point start_;
    std::unique_ptr<Timer> timer_;
};

}  // namespace vellora::platform
