#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace vellora::platform {

// Directions a swipe may go (a mask).
namespace SwipeDirection {
constexpr unsigned Right = 1U << 0;
constexpr unsigned Left = 1U << 1;
constexpr unsigned Up = 1U << 2;
constexpr unsigned Down = 1U << 3;
}  // namespace SwipeDirection

// Recognizes a touch that travels kMinimumDistance points mostly along one of the
// allowed directions (Ended, a discrete gesture, as soon as it has); a touch that
// lifts earlier, goes mostly another way, or has the wrong number of fingers fails it.
class SwipeGestureRecognizer : public GestureRecognizer {
  public:
    static constexpr double kMinimumDistance = 50;

    explicit SwipeGestureRecognizer(Action action = {});

    unsigned direction() const { return direction_; }
    // Right by default.
    void setDirection(unsigned direction) { direction_ = direction; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }
    // The direction of the recognized swipe (one bit), 0 before.
    unsigned recognizedDirection() const { return recognized_; }

  protected:
    void touchesBegan(Point locationInWindow) override;
    void touchesMoved(Point locationInWindow) override;
    void touchesEnded(Point locationInWindow) override;
    void touchesCancelled() override;

  private:
    unsigned direction_ = SwipeDirection::Right;
    int touchesRequired_ = 1;
    unsigned recognized_ = 0;
    Point start_;
};

}  // namespace vellora::platform
