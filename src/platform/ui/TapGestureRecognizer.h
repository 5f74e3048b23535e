#pragma once

#include <memory>

#include "platform/dispatch/Timer.h"
#include "platform/ui/GestureRecognizer.h"

namespace vellora::platform {

// Recognizes numberOfTapsRequired taps of numberOfTouchesRequired fingers (Ended, a
// discrete gesture). Each tap must lift within 10 points of where it went down, and
// the next one must come down within maximumTapInterval seconds of the last lift and
// within 40 points of the first; otherwise the gesture fails. When it requires another
// recognizer to fail (a single tap waiting for a double tap), the last tap waits for
// that failure and is dropped if the other recognizes. Timed by platform::Timer.
class TapGestureRecognizer : public GestureRecognizer {
  public:
    static constexpr double kAllowableMovement = 10;
    static constexpr double kAllowableTapDistance = 40;

    explicit TapGestureRecognizer(Action action = {});
    ~TapGestureRecognizer() override;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }
    double maximumTapInterval() const { return maximumTapInterval_; }
    void setMaximumTapInterval(double seconds) { maximumTapInterval_ = seconds; }

  protected:
    void touchesBegan(Point locationInWindow) override;
    void touchesMoved(Point locationInWindow) override;
    void touchesEnded(Point locationInWindow) override;
    void touchesCancelled() override;
    void reset() override;
    void requiredRecognizerFailed() override;

  private:
    void fail();
    void recognize();
    // Between touches nobody else resets a gesture that ended or failed.
    void resetIfIdle();

    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    double maximumTapInterval_ = 0.35;
    int taps_ = 0;
    bool waiting_ = false;  // all taps made, waiting for the required recognizer to fail
    Point firstTap_;
    Point touchStart_;
    std::unique_ptr<Timer> intervalTimer_;
};

}  // namespace vellora::platform
