#pragma once

#include <functional>
#include <vector>

#include "platform/ui/KeyPress.h"
#include "platform/ui/View.h"

namespace vellora::platform {

// What a control reports to its targets; a target listens to one or more (a mask).
namespace ControlEvent {
constexpr unsigned TouchDown = 1U << 0;
constexpr unsigned TouchUpInside = 1U << 1;
constexpr unsigned TouchUpOutside = 1U << 2;
constexpr unsigned TouchCancel = 1U << 3;
constexpr unsigned ValueChanged = 1U << 4;
}  // namespace ControlEvent

// The state a control is drawn in (a button's title colour is chosen by it).
enum class ControlState { Normal, Highlighted, Disabled, Selected };

// A view that tracks one touch and reports what happened to targets by event. The
// touch down starts tracking (beginTracking may refuse it); moves continue it while
// continueTracking says so; lifting sends touch up inside or outside by where the
// finger is. The control is highlighted while the touch is inside. A disabled control
// takes no touches. Enabled, highlighted and selected are model state: a change is
// announced as ViewChange::Content. Main thread only.
class Control : public View {
  public:
    using Action = std::function<void(Control& sender, unsigned event)>;

    explicit Control(Rect frame = {});

    // The action runs for every event of the mask, in the order targets were added.
    void addTarget(unsigned events, Action action);
    void removeAllTargets() { targets_.clear(); }
    // Runs the targets of each event in the mask (as a touch would).
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    bool enabled() const { return enabled_; }
    // Disabling a control in the middle of a touch cancels the touch.
    void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    ControlState state() const;

    bool isTracking() const { return tracking_; }
    // Whether the tracked touch is inside the control's bounds now.
    bool isTouchInside() const { return touchInside_; }

    // Whether Tab may stop on this control; the window also asks that it be enabled and shown.
    virtual bool canBecomeFocused() const { return true; }
    // A key pressed while this control has the keyboard focus, before the screen's
    // controller hears it; returns whether it was used. Space and Return activate it as a
    // tap does (touch up inside).
    virtual bool keyPressed(Key key);

    void touchesBegan(Point locationInWindow) override;
    void touchesMoved(Point locationInWindow) override;
    void touchesEnded(Point locationInWindow) override;
    void touchesCancelled() override;

  protected:
    // Points in the control's bounds. Returning false stops tracking (the touch up
    // still reports inside or outside).
    virtual bool beginTracking(Point location);
    virtual bool continueTracking(Point location);
    virtual void endTracking(Point location);
    virtual void cancelTracking();

  private:
    struct Target {
        unsigned events;
        Action action;
    };

    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
    bool touchDown_ = false;  // a touch began on this control and is not over
    bool tracking_ = false;
    bool touchInside_ = false;
    std::vector<Target> targets_;
};

}  // namespace vellora::platform
