#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace vellora::platform {

class Control;
class ViewController;

// Window levels: higher levels lie above lower ones.
struct WindowLevel {
    static constexpr double Normal = 0;
    static constexpr double StatusBar = 1000;
    static constexpr double Alert = 2000;
};

// A top-level view on the screen. Its frame is in screen coordinates; it starts
// hidden. Showing it lists it among the application's windows, and its root view
// controller appears with it (and disappears when it hides).
class Window : public View {
  public:
    // The screen's bounds.
    Window();
    explicit Window(Rect frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Installs the controller's view behind everything else in the window, filling
    // it and resizing with it (flexible width and height); the previous root's view
    // leaves. In a visible window the old root disappears and the new one appears.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Shows the window and makes it the key window, the one that receives touches.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    // Keyboard focus: at most one control of the screen in front, the topmost presented
    // controller's view (or the root's when nothing is presented), so never one in a page
    // a screen covers. A control that can no longer take the focus (disabled, hidden,
    // faded out, taking no touches, moved off the window, covered by a screen presented
    // over it, gone) has lost it: focusedControl() is then null. Changes announce
    // ViewChange::FocusedControl.
    std::shared_ptr<Control> focusedControl() const;
    // False (and nothing changes) for a control that cannot take the focus; null clears it.
    bool setFocusedControl(const std::shared_ptr<Control>& control);
    // The controls of the screen in front that can take the focus, in view order: depth
    // first, back to front.
    std::vector<std::shared_ptr<Control>> focusableControls() const;
    // Tab: the focus goes to the next control in view order (the previous one backwards),
    // round from the last to the first; with none focused, to the first (the last). False
    // when there is nothing to focus and nothing is presented, so the key may go on to the
    // page; a presented screen keeps Tab even without controls.
    bool moveFocus(bool backwards);

    double windowLevel() const { return windowLevel_; }
    void setWindowLevel(double level);

  protected:
    void didChange(ViewChange change) override;

  private:
    friend class Application;

    // The view whose controls take the focus.
    std::shared_ptr<View> focusScope() const;
    bool canFocus(const Control& control, const View& scope) const;

    void keyStateChanged() { announce(ViewChange::KeyWindow); }

    std::shared_ptr<ViewController> root_;
    std::weak_ptr<Control> focused_;
    double windowLevel_ = WindowLevel::Normal;
};

}  // namespace vellora::platform
