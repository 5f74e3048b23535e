#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ScrollView.h"
#include "shell/VLRPlugin.h"

namespace vellora {

// Lets script show and hide the status bar, choose its content style, paint a band
// behind it and decide whether the web view lies under it; tells script when its
// visibility changes and when the user taps it. Nothing is replied to the actions.
class VLRStatusBar : public VLRPlugin, public platform::ScrollViewDelegate {
  public:
    void pluginInitialize() override;
    void onReset() override;

    void _ready(const VLRInvokedUrlCommand& command);
    void overlaysWebView(const VLRInvokedUrlCommand& command);
    void styleDefault(const VLRInvokedUrlCommand& command);
    void styleLightContent(const VLRInvokedUrlCommand& command);
    void styleBlackTranslucent(const VLRInvokedUrlCommand& command);
    void styleBlackOpaque(const VLRInvokedUrlCommand& command);
    void backgroundColorByName(const VLRInvokedUrlCommand& command);
    void backgroundColorByHexString(const VLRInvokedUrlCommand& command);
    void hide(const VLRInvokedUrlCommand& command);
    void show(const VLRInvokedUrlCommand& command);

    void setStatusBarOverlaysWebView(bool overlays);
    // "default", "lightcontent", "blacktranslucent", "blackopaque" in any case; anything
    // else changes nothing.
    void setStatusBarStyle(std::string_view style);
    void setStyleForStatusBar(int style);
    void resizeWebView();
    void resizeStatusBarBackgroundView();
    void initializeStatusBarBackgroundView();

    // "#" and hexadecimal digits as an opaque colour: the digits after the first
    // character read as one unsigned 32-bit number (saturating), red in bits 16-23.
    static platform::Color colorFromHexString(std::string_view text);
    // The platform colour class's named colours: "black", "red", ... ("Color" is added
    // when looking them up, as the class names them).
    static std::optional<platform::Color> namedColor(std::string_view name);

    bool statusBarOverlaysWebView() const { return statusBarOverlaysWebView_; }
    bool statusBarVisible() const { return statusBarVisible_; }
    bool uiviewControllerBasedStatusBarAppearance() const {
        return uiviewControllerBasedStatusBarAppearance_;
    }
    const std::shared_ptr<platform::View>& statusBarBackgroundView() const {
        return statusBarBackgroundView_;
    }
    const std::optional<platform::Color>& statusBarBackgroundColor() const {
        return statusBarBackgroundColor_;
    }
    const std::optional<std::string>& eventsCallbackId() const { return eventsCallbackId_; }
    const std::shared_ptr<platform::ScrollView>& tapScrollView() const { return tapScrollView_; }

    // The user tapped the status bar: script hears it, nothing scrolls.
    bool scrollViewShouldScrollToTop(platform::ScrollView& scrollView) override;

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void observe();
    void fireEvent(const Json& message);
    void statusBarHiddenChanged();
    void hideStatusBar();
    void showStatusBar();
    void _backgroundColorByHexString(std::string_view text);
    Json preference(std::string_view name) const;

    bool statusBarOverlaysWebView_ = true;
    bool statusBarVisible_ = true;
    bool uiviewControllerBasedStatusBarAppearance_ = true;
    std::shared_ptr<platform::View> statusBarBackgroundView_;
    std::optional<platform::Color> statusBarBackgroundColor_;
    std::optional<std::string> eventsCallbackId_;
    std::shared_ptr<platform::ScrollView> tapScrollView_;
};

}  // namespace vellora
