#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

class View;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

// Watches the touches that reach its view (and the view's subviews) and turns them
// into a gesture. A discrete gesture goes Possible -> Ended; a continuous one
// Possible -> Began -> Changed... -> Ended or Cancelled; either may go to Failed
// instead. The actions run on Began, Changed, Ended and Cancelled. When one
// recognizer of a touch recognizes, the others still Possible fail, and the touched
// view's own touches are cancelled (cancelsTouchesInView). Every recognizer is back
// to Possible once the touch is over. Held by std::shared_ptr; main thread only.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
  public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addTarget(Action action);

    GestureRecognizerState state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }

    bool isEnabled() const { return enabled_; }
    bool enabled() const { return enabled_; }
    // Disabling a recognizer in the middle of a gesture cancels (or fails) it.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    // Where the touch last was, in the given view's bounds coordinates (null: window).
    Point locationInView(const View* view) const;
    // Fingers of the touch now on the view: 1, or 2 for the desktop's two-finger tap
    // (a secondary click); 0 between touches.
    int numberOfTouches() const { return numberOfTouches_; }

    // This recognizer does not recognize until the other has failed; when the other
    // recognizes, this one fails. A subclass that waits hears requiredRecognizerFailed.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  protected:
    // The touch in window coordinates. Empty in the base, which never recognizes.
    virtual void touchesBegan(Point locationInWindow);
    virtual void touchesMoved(Point locationInWindow);
    virtual void touchesEnded(Point locationInWindow);
    virtual void touchesCancelled();
    // Back to Possible once the touch is over; subclasses drop their own state too.
    virtual void reset();
    // Moves the state machine; transitions out of Ended, Cancelled and Failed are
    // ignored until reset. Changed may repeat and runs the actions each time.
    void setState(GestureRecognizerState state);
    // Whether a touch is down on the view now.
    bool isTrackingTouch() const { return tracking_; }
    // The recognizer this one requires to fail, if any, and whether it has failed (or
    // there is none): a recognizer that would recognize waits until it has.
    std::shared_ptr<GestureRecognizer> requiredToFail() const { return requiredToFail_.lock(); }
    bool requiredRecognizerHasFailed() const;
    // The recognizer this one required to fail has failed; empty in the base.
    virtual void requiredRecognizerFailed();

  private:
    friend class View;
    friend class Application;

    void deliverTouchesBegan(Point locationInWindow, int touches);
    void deliverTouchesMoved(Point locationInWindow);
    void deliverTouchesEnded(Point locationInWindow);
    void deliverTouchesCancelled();
    void finishTouches();
    void failBecauseAnotherRecognized();

    std::vector<Action> actions_;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    std::weak_ptr<View> view_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool tracking_ = false;  // a touch is down on this recognizer's view
    Point location_;
    int numberOfTouches_ = 0;
    std::weak_ptr<GestureRecognizer> requiredToFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;  // they require this to fail
};

}  // namespace vellora::platform
