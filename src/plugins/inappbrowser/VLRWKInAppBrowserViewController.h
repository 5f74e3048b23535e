#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/Timer.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ToolbarView.h"
#include "platform/ui/ViewController.h"
#include "platform/web/ScriptMessageHandler.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewNavigationDelegate.h"
#include "plugins/inappbrowser/VLRInAppBrowserOptions.h"
#include "plugins/inappbrowser/VLRWKInAppBrowserUIDelegate.h"

namespace vellora {

class VLRScreenOrientationDelegate;
class VLRWKInAppBrowser;

// How the browser is presented; the window here shows every style over the whole screen.
enum class VLRInAppBrowserPresentationStyle { FullScreen, PageSheet, FormSheet };
enum class VLRInAppBrowserTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve };

// The in-app browser's screen: its own web view (never the application's bridge), a
// toolbar with close, back and forward, an address label and a spinner. Navigation
// events and page messages go to the plug-in, its navigation delegate.
class VLRWKInAppBrowserViewController : public platform::ViewController,
                                        public platform::WebViewNavigationDelegate {
  public:
    // The message handler the browser's page posts to.
    static constexpr const char* kMessageHandlerName = "vellora_iab";
    static constexpr double kToolbarHeight = 44;
    static constexpr double kLocationBarHeight = 21;

    // A toolbar entry: a button, or a space that is flexible or fixed.
    struct ToolbarItem {
        enum class Kind { Button, FlexibleSpace, FixedSpace } kind = Kind::Button;
        std::shared_ptr<platform::Button> button;
        double width = 0;  // a fixed space's
    };

    VLRWKInAppBrowserViewController(VLRInAppBrowserOptions browserOptions, Json settings);
    // Factory: a new browser screen for these options, in a shared pointer.
    static std::shared_ptr<VLRWKInAppBrowserViewController> initWithBrowserOptions(
        VLRInAppBrowserOptions browserOptions, Json settings);
    ~VLRWKInAppBrowserViewController() override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillTransitionToSize(platform::Size size) override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;

    void createViews();
    // The preference of that key (looked up in lower case), or nothing.
    std::optional<std::string> settingForKey(std::string_view key) const;
    void showLocationBar(bool show);
    void showToolBar(bool show, const std::string& toolbarPosition);
    // Puts a new close button at that toolbar index: titled, or "Done" without a title.
    void setCloseButtonTitle(const std::optional<std::string>& title,
                             const std::optional<std::string>& colorString, std::size_t index);
    void navigateTo(const platform::URL& url);
    void goBack();
    void goForward();
    // Starts the exit: the browser leaves the screen and the plug-in hears browserExit.
    void close();
    // Ends an exit that close() started, now: the browser is taken off the screen and
    // the plug-in hears browserExit before this returns.
    void finishExit();
    void rePositionViews();
    double getStatusBarOffset() const;
    // "#RRGGBB": the first character skipped, the rest read as hexadecimal; black when
    // that is not hexadecimal.
    static platform::Color colorFromHexString(std::string_view hexString);
    void setWebViewFrame(platform::Rect frame);

    // Ends the web view's life with the browser: handlers, delegates, the page.
    void tearDownWebView();

    // The browser's state as the plug-in and tests read it.
    const VLRInAppBrowserOptions& browserOptions() const { return browserOptions_; }
    std::optional<platform::URL> currentURL;
    std::shared_ptr<platform::WebView> webView() const { return webView_; }
    std::shared_ptr<platform::Button> closeButton() const { return closeButton_; }
    std::shared_ptr<platform::Button> backButton() const { return backButton_; }
    std::shared_ptr<platform::Button> forwardButton() const { return forwardButton_; }
    std::shared_ptr<platform::Label> addressLabel() const { return addressLabel_; }
    std::shared_ptr<platform::View> spinner() const { return spinner_; }
    bool spinnerAnimating() const { return spinnerAnimating_; }
    std::shared_ptr<platform::ToolbarView> toolbar() const { return toolbar_; }
    const std::vector<ToolbarItem>& toolbarItems() const { return toolbarItems_; }
    bool webViewBounces() const { return webViewBounces_; }
    void setWebViewBounces(bool bounces) { webViewBounces_ = bounces; }
    bool isExiting() const { return exiting_; }

    VLRInAppBrowserPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(VLRInAppBrowserPresentationStyle style) {
        presentationStyle_ = style;
    }
    VLRInAppBrowserTransitionStyle browserTransitionStyle() const { return transitionStyle_; }
    void setBrowserTransitionStyle(VLRInAppBrowserTransitionStyle style);
    platform::StatusBarStyle preferredStatusBarStyle() const override;

    std::shared_ptr<VLRWKInAppBrowser> navigationDelegate() const {
        return navigationDelegate_.lock();
    }
    void setNavigationDelegate(std::weak_ptr<VLRWKInAppBrowser> delegate) {
        navigationDelegate_ = std::move(delegate);
    }
    std::weak_ptr<VLRScreenOrientationDelegate> orientationDelegate;

    // A page message under the browser's handler name.
    void didReceiveScriptMessage(const platform::ScriptMessage& message);

    // WebViewNavigationDelegate
    void decidePolicyForNavigationAction(platform::WebView& webView,
                                         const platform::NavigationAction& action,
                                         DecisionHandler decisionHandler) override;
    void didStartProvisionalNavigation(platform::WebView& webView) override;
    void didFinishNavigation(platform::WebView& webView) override;
    void didFailProvisionalNavigation(platform::WebView& webView,
                                      const platform::WebViewError& error) override;
    void didFailNavigation(platform::WebView& webView,
                           const platform::WebViewError& error) override;

    // How long a page may take to load before it is given up with a time-out error.
    static void setLoadTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds loadTimeout();

  private:
    void layoutViews();
    void layoutToolbar();
    void updateButtons();
    void startSpinner();
    void stopSpinner();
    void failed(const platform::WebViewError& error, const char* what);
    void exitNow();

    VLRInAppBrowserOptions browserOptions_;
    Json settings_;
    std::shared_ptr<platform::WebView> webView_;
    std::shared_ptr<platform::Button> closeButton_;
    std::shared_ptr<platform::Button> backButton_;
    std::shared_ptr<platform::Button> forwardButton_;
    std::shared_ptr<platform::Label> addressLabel_;
    std::shared_ptr<platform::View> spinner_;
    std::shared_ptr<platform::ToolbarView> toolbar_;
    std::vector<ToolbarItem> toolbarItems_;
    std::shared_ptr<VLRWKInAppBrowserUIDelegate> webViewUIDelegate_;
    std::shared_ptr<platform::ScriptMessageHandler> messageForwarder_;
    std::weak_ptr<VLRWKInAppBrowser> navigationDelegate_;
    std::unique_ptr<platform::Timer> loadTimer_;
    bool loadTimedOut_ = false;
    bool spinnerAnimating_ = false;
    bool webViewBounces_ = true;
    bool locationShown_ = true;
    bool toolbarShown_ = true;
    bool toolbarAtTop_ = false;
    bool exiting_ = false;
    bool exitFinished_ = false;
    VLRInAppBrowserPresentationStyle presentationStyle_ =
        VLRInAppBrowserPresentationStyle::FullScreen;
    VLRInAppBrowserTransitionStyle transitionStyle_ = VLRInAppBrowserTransitionStyle::CoverVertical;
};

// The container the browser is presented in; its bar is never shown. It asks the
// orientation delegate about rotation and ignores dismissals with nothing presented
// above the browser.
class VLRInAppBrowserNavigationController : public platform::ViewController {
  public:
    explicit VLRInAppBrowserNavigationController(
        std::shared_ptr<VLRWKInAppBrowserViewController> root);

    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;

    std::shared_ptr<VLRWKInAppBrowserViewController> browser() const { return root_; }
    std::weak_ptr<VLRWKInAppBrowserViewController> orientationDelegate;

  private:
    std::shared_ptr<VLRWKInAppBrowserViewController> root_;
};

}  // namespace vellora
