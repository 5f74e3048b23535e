#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/VLRPlugin.h"

namespace vellora {

namespace platform {
struct Notification;
class Timer;
}  // namespace platform

// The on-screen keyboard for the web application: tells the page (through its `Keyboard`
// object) when the keyboard starts and ends showing or hiding and how tall it is, makes
// room for it by the resize mode, hides the form accessory bar, sets the keyboard's
// appearance and can keep the page from scrolling. Main thread only.
class VLRKestuKeyboard : public VLRPlugin {
  public:
    enum ResizeMode { ResizeNone = 0, ResizeNative = 1, ResizeBody = 2, ResizeKestu = 3 };

    // Out of line: the timers' type is complete only there.
    VLRKestuKeyboard();
    ~VLRKestuKeyboard() override;

    void pluginInitialize() override;

    // Script actions.
    void hideFormAccessoryBar(const VLRInvokedUrlCommand& command);
    void hide(const VLRInvokedUrlCommand& command);
    void setResizeMode(const VLRInvokedUrlCommand& command);
    void keyboardStyle(const VLRInvokedUrlCommand& command);
    void disableScroll(const VLRInvokedUrlCommand& command);

    void setHideFormAccessoryBar(bool hide);
    void setKeyboardStyle(const std::optional<std::string>& style);
    void setDisableScroll(bool disable);
    void setKeyboardHeight(int height, double delay);
    void setPaddingBottom(int paddingBottom, double delay);
    void _updateFrame();

    ResizeMode keyboardResizes() const { return keyboardResizes_; }
    int paddingBottom() const { return paddingBottom_; }
    const std::optional<std::string>& keyboardStyleText() const { return keyboardStyle_; }
    bool hidesFormAccessoryBar() const { return hideFormAccessoryBar_; }
    bool disablesScroll() const { return disableScroll_; }
    bool isWK() const { return isWK_; }

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void onKeyboardWillShow(const platform::Notification& notification);
    void onKeyboardDidShow(const platform::Notification& notification);
    void onKeyboardWillHide(const platform::Notification& notification);
    void onKeyboardDidHide(const platform::Notification& notification);
    void evalJs(const std::string& script);
    // The page's own scrolling, switched by disableScroll; again after each page load.
    void applyScrollToPage();
    void resetScrollView();

    ResizeMode keyboardResizes_ = ResizeNative;
    int paddingBottom_ = 0;
    std::optional<std::string> keyboardStyle_;
    bool hideFormAccessoryBar_ = false;
    bool disableScroll_ = false;
    bool isWK_ = false;
    std::unique_ptr<platform::Timer> hidingTimer_;
    std::unique_ptr<platform::Timer> updateFrameTimer_;
};

}  // namespace vellora
