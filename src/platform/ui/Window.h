#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace vellora::platform {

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

    double windowLevel() const { return windowLevel_; }
    void setWindowLevel(double level);

  protected:
    void didChange(ViewChange change) override;

  private:
    friend class Application;

    void keyStateChanged() { announce(ViewChange::KeyWindow); }

    std::shared_ptr<ViewController> root_;
    double windowLevel_ = WindowLevel::Normal;
};

}  // namespace vellora::platform
