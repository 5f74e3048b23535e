/*
 * Builds the browser's screen in code and stands between the web engine and the plug-in. Creating
 * the controller lays out the page, toolbar, address label and spinner, and later changes to the
 * bars recompute the frames from the same few flags. Navigation callbacks update the label,
 * buttons, spinner and load timer first and are then passed on to the plug-in. Leaving starts in
 * close(), goes through the main queue and, if the browser is on screen, through its dismissal,
 * and ends with the plug-in's browserExit(). The container at the end is what gets presented, and
 * the exit looks at the controller's parent to tell whether there is anything to dismiss.
 */
#include "plugins/inappbrowser/VLRWKInAppBrowserViewController.h"

#include <algorithm>
#include <cctype>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Screen.h"
#include "plugins/inappbrowser/VLRWKInAppBrowser.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRScreenOrientationDelegate.h"

namespace vellora {
namespace {

using platform::Color;
using platform::Log;
using platform::Rect;

// The web view holds its handlers; this one holds the controller weakly, so the
// controller and its web view never keep each other alive.
class MessageForwarder : public platform::ScriptMessageHandler {
  public:
    explicit MessageForwarder(std::weak_ptr<VLRWKInAppBrowserViewController> controller)
        : controller_(std::move(controller)) {}
    void didReceiveScriptMessage(platform::WebView&,
                                 const platform::ScriptMessage& message) override {
        // A message that arrives after the controller is gone is dropped here.
        if (const auto controller = controller_.lock()) {
            controller->didReceiveScriptMessage(message);
        }
    }

  private:
    std::weak_ptr<VLRWKInAppBrowserViewController> controller_;
};

// One value shared by every controller. It is read when a load starts, so a change leaves a timer
// that is already running as it was.
std::chrono::milliseconds& loadTimeoutValue() {
    static std::chrono::milliseconds timeout{60000};
    return timeout;
}

constexpr int kTimedOutCode = -1001;
constexpr const char* kTimedOutMessage = "The request timed out.";
constexpr double kFixedSpaceWidth = 20;
constexpr double kSpinnerSize = 20;
const Color kDefaultCloseButtonColor{60 / 255.0, 136 / 255.0, 230 / 255.0, 1};
const Color kDefaultButtonColor{0, 0.478, 1, 1};

// The key doubles as the fallback value, so a text without a translation shows up as the key
// itself, such as "Done".
std::string localized(std::string_view key) {
    return platform::Bundle::mainBundle().localizedStringForKey(key, key, "");
}

std::string bundleDisplayName() {
    const Json name =
        platform::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
    // The type is checked before the conversion, so an absent or non-text entry gives an empty
    // title.
    return name.is_string() ? name.get<std::string>() : "";
}

std::shared_ptr<platform::Button> barButton(const std::string& title, Color tint) {
    auto button = std::make_shared<platform::Button>();
    button->setTitle(title);
    button->setTitleFontSize(17);
    button->setTitleColor(tint, platform::ControlState::Normal);
    // The disabled look is the same tint at 0.35 opacity, which is how the back and forward
    // buttons show that there is no page to go to.
    button->setTitleColor(Color{tint.red, tint.green, tint.blue, 0.35},
                          platform::ControlState::Disabled);
    button->setTintColor(tint);
    return button;
}

}  // namespace

// ------------------------------------------------------------------ set-up

VLRWKInAppBrowserViewController::VLRWKInAppBrowserViewController(
    VLRInAppBrowserOptions browserOptions, Json settings)
    : browserOptions_(std::move(browserOptions)), settings_(std::move(settings)) {
}

// Creation takes two steps because building the views calls shared_from_this(), which throws until
// a shared_ptr owns the object. The constructor therefore only stores its arguments, and the views
// are loaded here once make_shared has returned.
std::shared_ptr<VLRWKInAppBrowserViewController>
VLRWKInAppBrowserViewController::initWithBrowserOptions(VLRInAppBrowserOptions browserOptions,
                                                        Json settings) {
    auto controller = std::make_shared<VLRWKInAppBrowserViewController>(std::move(browserOptions),
                                                                        std::move(settings));
    controller->view();
    return controller;
}

VLRWKInAppBrowserViewController::~VLRWKInAppBrowserViewController() {
    // The teardown does not call shared_from_this(), which could no longer succeed in a
    // destructor.
    tearDownWebView();
}

void VLRWKInAppBrowserViewController::setLoadTimeout(std::chrono::milliseconds timeout) {
    loadTimeoutValue() = timeout;
}

std::chrono::milliseconds VLRWKInAppBrowserViewController::loadTimeout() {
    return loadTimeoutValue();
}

void VLRWKInAppBrowserViewController::loadView() {
    createViews();
}

// Looks a setting up by its lowercased name, so the settings must be stored under lowercase keys:
// "OverrideUserAgent" is found as "overrideuseragent". Booleans become "true" or "false" and
// numbers their JSON text, such as 1.5 to "1.5". Null, arrays, objects and absent keys all give
// nothing.
std::optional<std::string> VLRWKInAppBrowserViewController::settingForKey(
    std::string_view key) const {
    if (!settings_.is_object()) {
        return std::nullopt;
    }
    const auto found = settings_.find(vlr_lowercase(key));
    if (found == settings_.end()) {
        return std::nullopt;
    }
    if (found->is_string()) {
        return found->get<std::string>();
    }
    if (found->is_boolean()) {
        return found->get<bool>() ? "true" : "false";
    }
    if (found->is_number()) {
        return found->dump();
    }
    return std::nullopt;
}

// Builds everything once and leaves the final geometry to layoutViews(). The controller must
// already be owned by a shared_ptr.
void VLRWKInAppBrowserViewController::createViews() {
    const Rect bounds = platform::Screen::main().bounds();
    auto root = std::make_shared<platform::View>();
    root->setFrame(bounds);
    root->setBackgroundColor(Color{0.3, 0.3, 0.3, 1});
    // The root is set before anything else because layoutViews() at the end measures view().
    setView(root);

    platform::WebViewConfiguration configuration;
    auto self = std::static_pointer_cast<VLRWKInAppBrowserViewController>(shared_from_this());
    messageForwarder_ = std::make_shared<MessageForwarder>(self);
    configuration.scriptMessageHandlers[kMessageHandlerName] = messageForwarder_;
    configuration.allowsInlineMediaPlayback = browserOptions_.allowinlinemediaplayback();
    configuration.mediaTypesRequiringUserActionForPlayback =
        browserOptions_.mediaplaybackrequiresuseraction() ? platform::MediaTypes::All
                                                          : platform::MediaTypes::None;
    // "enableviewportscale": the engine here keeps no viewport scale limits to ignore.
    const auto overrideUserAgent = settingForKey("OverrideUserAgent");
    // An override replaces the whole user agent, so the text to append counts only when there is
    // no override.
    if (const auto append = settingForKey("AppendUserAgent"); append && !overrideUserAgent) {
        configuration.applicationNameForUserAgent = *append;
    }
    configuration.customUserAgent = overrideUserAgent;
    const auto inspectable = settingForKey("InspectableWebview");
    // Both the text "True" and the boolean true switch this on. The number 1 arrives as "1" and
    // does not.
    configuration.inspectable = inspectable && vlr_lowercase(*inspectable) == "true";

    // A provisional height to create the web view with; layoutViews() replaces the frame at the
    // end of this method, taking the status bar and the hidden bars into account.
    const double webViewHeight =
        bounds.height() -
        (browserOptions_.location() ? kToolbarHeight + kLocationBarHeight : kToolbarHeight);
    webView_ =
        platform::WebView::create(Rect{{0, 0}, {bounds.width(), webViewHeight}}, configuration);
    webViewUIDelegate_ = std::make_shared<VLRWKInAppBrowserUIDelegate>(bundleDisplayName(), self);
    // The web view can be missing. The rest of the screen is still built so that the browser can
    // be closed, which is why later uses of webView_ test it first.
    if (webView_) {
        webView_->setBackgroundColor(Color::white());
        webView_->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                                      platform::AutoresizingMask::FlexibleHeight);
        webView_->setAllowsLinkPreview(false);
        webView_->setAllowsBackForwardNavigationGestures(false);
        webView_->setNavigationDelegate(
            std::static_pointer_cast<platform::WebViewNavigationDelegate>(self));
        webView_->setUIDelegate(webViewUIDelegate_);
        if (overrideUserAgent) {
            webView_->setCustomUserAgent(*overrideUserAgent);
        }
        root->addSubview(webView_);
    } else {
        Log::write("VLRWKInAppBrowserViewController: the web view could not be created.");
    }

    spinner_ = std::make_shared<platform::View>();
    spinner_->setBackgroundColor(Color{0.5, 0.5, 0.5, 0.8});
    spinner_->setHidden(true);
    root->addSubview(spinner_);

    const auto navigationTint = browserOptions_.navigationbuttoncolor()
                                    ? colorFromHexString(*browserOptions_.navigationbuttoncolor())
                                    : kDefaultButtonColor;
    closeButton_ = barButton(localized("Done"), kDefaultButtonColor);
    forwardButton_ = barButton("\u25BA", navigationTint);
    backButton_ = barButton("\u25C4", navigationTint);
    // There is no history yet; updateButtons() sets both states again whenever a load starts,
    // finishes or fails.
    backButton_->setEnabled(false);
    forwardButton_->setEnabled(false);
    // The controller owns the buttons and the buttons own these handlers, so a strong reference in
    // a handler would be a cycle that keeps the controller alive.
    std::weak_ptr<VLRWKInAppBrowserViewController> weakSelf = self;
    closeButton_->addTarget(platform::ControlEvent::TouchUpInside,
                            [weakSelf](platform::Control&, unsigned) {
                                if (const auto controller = weakSelf.lock()) {
                                    controller->close();
                                }
                            });
    backButton_->addTarget(platform::ControlEvent::TouchUpInside,
                           [weakSelf](platform::Control&, unsigned) {
                               if (const auto controller = weakSelf.lock()) {
                                   controller->goBack();
                               }
                           });
    forwardButton_->addTarget(platform::ControlEvent::TouchUpInside,
                              [weakSelf](platform::Control&, unsigned) {
                                  if (const auto controller = weakSelf.lock()) {
                                      controller->goForward();
                                  }
                              });

    // Any position other than "top" means the bottom.
    toolbarAtTop_ = browserOptions_.toolbarposition() == "top";
    toolbar_ = std::make_shared<platform::ToolbarView>();
    const double alpha = browserOptions_.toolbartranslucent() ? 0.9 : 1.0;
    Color barColor = browserOptions_.toolbarcolor()
                         ? colorFromHexString(*browserOptions_.toolbarcolor())
                         : Color{0.08, 0.08, 0.08, 1};
    // The opacity is applied last because colorFromHexString() returns opaque colours, so
    // translucency comes from the option alone.
    barColor.alpha = alpha;
    toolbar_->setBackgroundColor(barColor);
    toolbar_->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth);

    using Kind = ToolbarItem::Kind;
    const ToolbarItem close{Kind::Button, closeButton_, 0};
    const ToolbarItem flexible{Kind::FlexibleSpace, nullptr, 0};
    const ToolbarItem fixed{Kind::FixedSpace, nullptr, kFixedSpaceWidth};
    const ToolbarItem back{Kind::Button, backButton_, 0};
    const ToolbarItem forward{Kind::Button, forwardButton_, 0};
    // The order here is the order on screen, and setCloseButtonTitle() addresses items by their
    // position in it, spaces included. With navigation buttons and lefttoright the close button is
    // at index 4, and without lefttoright at 0. With the navigation buttons hidden it is at 1 or
    // 0.
    if (browserOptions_.hidenavigationbuttons()) {
        toolbarItems_ = browserOptions_.lefttoright() ? std::vector{flexible, close}
                                                      : std::vector{close, flexible};
    } else {
        toolbarItems_ = browserOptions_.lefttoright()
                            ? std::vector{back, fixed, forward, flexible, close}
                            : std::vector{close, flexible, back, fixed, forward};
    }
    root->addSubview(toolbar_);

    addressLabel_ = std::make_shared<platform::Label>();
    addressLabel_->setText(localized("Loading..."));
    addressLabel_->setTextColor(Color::white());
    addressLabel_->setAdjustsFontSizeToFitWidth(true);
    // The scale is relative to the font size, so this lets a long address shrink to 10 points and
    // no further. A 20-point font would give 0.5.
    addressLabel_->setMinimumScaleFactor(10.0 / addressLabel_->fontSize());
    addressLabel_->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth);
    root->addSubview(addressLabel_);

    // Hiding a bar does not give its space to the page. The layout goes by these two flags, so
    // they are set before layoutViews() runs and must change together with the hidden state.
    locationShown_ = browserOptions_.location();
    toolbarShown_ = browserOptions_.toolbar();
    addressLabel_->setHidden(!locationShown_);
    toolbar_->setHidden(!toolbarShown_);
    layoutViews();
}

// ------------------------------------------------------------------ layout

void VLRWKInAppBrowserViewController::layoutToolbar() {
    // Iterates over a copy, because removing a subview changes the list it is taken from.
    for (const auto& subview : std::vector(toolbar_->subviews())) {
        subview->removeFromSuperview();
    }
    const double width = toolbar_->bounds().width();
    constexpr double margin = 8;
    double used = 2 * margin;
    int flexibleCount = 0;
    for (const auto& item : toolbarItems_) {
        if (item.kind == ToolbarItem::Kind::Button) {
            // A button is at least as wide as the bar is high. The second pass must use the same
            // formula, or the flexible space would no longer fill the bar exactly.
            used += std::max(item.button->titleSize().width + 16, kToolbarHeight);
        } else if (item.kind == ToolbarItem::Kind::FixedSpace) {
            used += item.width;
        } else {
            ++flexibleCount;
        }
    }
    // Flexible spaces share what is left equally: a 320-wide bar with 200 used leaves 120, which
    // is 120 for one space or 60 for each of two. If the items need more than the bar has, the
    // spaces shrink to 0 and do not turn negative, which would push buttons over each other.
    const double flexibleWidth =
        flexibleCount > 0 ? std::max(0.0, (width - used) / flexibleCount) : 0;
    double x = margin;
    for (const auto& item : toolbarItems_) {
        if (item.kind == ToolbarItem::Kind::Button) {
            const double buttonWidth =
                std::max(item.button->titleSize().width + 16, kToolbarHeight);
            item.button->setFrame(Rect{{x, 0}, {buttonWidth, kToolbarHeight}});
            toolbar_->addSubview(item.button);
            x += buttonWidth;
        } else {
            x += item.kind == ToolbarItem::Kind::FixedSpace ? item.width : flexibleWidth;
        }
    }
}

double VLRWKInAppBrowserViewController::getStatusBarOffset() const {
    return platform::Application::shared().statusBarFrame().height();
}

// Computes all frames from the view's size, the status bar and the flags for the two bars, with no
// dependence on earlier frames, so it can be repeated at will. Code that changes one of the flags
// has to call it afterwards.
void VLRWKInAppBrowserViewController::layoutViews() {
    const Rect bounds = view()->bounds();
    const double statusBar = getStatusBarOffset();
    const double width = bounds.width();
    const double height = bounds.height();
    const bool toolbarAtBottom = toolbarShown_ && !toolbarAtTop_;
    toolbar_->setFrame(
        Rect{{0, toolbarAtTop_ ? statusBar : height - kToolbarHeight}, {width, kToolbarHeight}});
    toolbar_->setHairlineEdge(toolbarAtTop_ ? platform::ToolbarView::HairlineEdge::Bottom
                                            : platform::ToolbarView::HairlineEdge::Top);
    layoutToolbar();
    // The address sits at the bottom edge, or directly above the toolbar when that is shown at the
    // bottom.
    const double labelY = height - kLocationBarHeight - (toolbarAtBottom ? kToolbarHeight : 0);
    addressLabel_->setFrame(Rect{{5, labelY}, {width - 10, kLocationBarHeight}});

    // The page gets what the bars leave. In an 800-high view with a 20-high status bar and neither
    // bar shown, top is 20, bottom is 0 and the page is 780 high. A hidden toolbar takes no space
    // at either edge, and the height is held at 0 when the bars need more than there is.
    const double top = statusBar + (toolbarShown_ && toolbarAtTop_ ? kToolbarHeight : 0);
    const double bottom =
        (locationShown_ ? kLocationBarHeight : 0) + (toolbarAtBottom ? kToolbarHeight : 0);
    setWebViewFrame(Rect{{0, top}, {width, std::max(0.0, height - top - bottom)}});
}

void VLRWKInAppBrowserViewController::setWebViewFrame(Rect frame) {
    // Doubled braces print as single ones, so a frame reads like {{0, 20}, {390, 780}}.
    Log::info("Setting the WebView's frame to {{{{{}, {}}}, {{{}, {}}}}}", frame.minX(),
              frame.minY(), frame.width(), frame.height());
    if (webView_) {
        webView_->setFrame(frame);
    }
    // Keeps the spinner centred on the page and not on the whole window: with the page's middle at
    // x 195, the 20-wide spinner starts at 185.
    spinner_->setFrame(Rect{{frame.midX() - kSpinnerSize / 2, frame.midY() - kSpinnerSize / 2},
                            {kSpinnerSize, kSpinnerSize}});
}

void VLRWKInAppBrowserViewController::rePositionViews() {
    layoutViews();
}

void VLRWKInAppBrowserViewController::showLocationBar(bool show) {
    if (show == locationShown_) {
        return;
    }
    locationShown_ = show;
    addressLabel_->setHidden(!show);
    layoutViews();
}

void VLRWKInAppBrowserViewController::showToolBar(bool show, const std::string& toolbarPosition) {
    const bool atTop = toolbarPosition == "top";
    // A new position counts as a change even while the toolbar stays hidden, so it is already in
    // place when the toolbar is shown later.
    if (show == toolbarShown_ && atTop == toolbarAtTop_) {
        return;
    }
    toolbarShown_ = show;
    toolbarAtTop_ = atTop;
    toolbar_->setHidden(!show);
    layoutViews();
}

// Replaces the close button with a new one, since title, colour and handler are all set at
// creation. The index is a position in toolbarItems_, and whatever item is there gives way to the
// button, so it has to match the order chosen in createViews(). An index past the end leaves the
// list as it is.
void VLRWKInAppBrowserViewController::setCloseButtonTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& colorString,
    std::size_t index) {
    const Color tint = colorString ? colorFromHexString(*colorString) : kDefaultCloseButtonColor;
    auto button = barButton(title ? *title : localized("Done"), tint);
    std::weak_ptr<VLRWKInAppBrowserViewController> weakSelf =
        std::static_pointer_cast<VLRWKInAppBrowserViewController>(shared_from_this());
    button->addTarget(platform::ControlEvent::TouchUpInside,
                      [weakSelf](platform::Control&, unsigned) {
                          if (const auto controller = weakSelf.lock()) {
                              controller->close();
                          }
                      });
    closeButton_ = button;
    if (index < toolbarItems_.size()) {
        toolbarItems_[index] = ToolbarItem{ToolbarItem::Kind::Button, button, 0};
    }
    // The new title can have another width, so the whole bar is laid out again; this also takes
    // the old button out of the view.
    layoutToolbar();
}

// Drops the first character unread and takes the rest as hexadecimal. "#3C88E6" gives red 0x3C =
// 60, green 0x88 = 136 and blue 0xE6 = 230, each divided by 255. With eight digits the first two
// are ignored, and the result is opaque in every case. Empty, overlong or non-hexadecimal text
// gives black.
platform::Color VLRWKInAppBrowserViewController::colorFromHexString(std::string_view hexString) {
    // substr(1) throws on an empty string, hence the test. A lone "#" leaves no digits and counts
    // as invalid.
    const std::string_view digits = hexString.empty() ? hexString : hexString.substr(1);
    unsigned long value = 0;
    // Eight hexadecimal digits fill 32 bits, so the value cannot overflow an unsigned long.
    bool valid = !digits.empty() && digits.size() <= 8;
    for (const char c : digits) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            valid = false;
            break;
        }
        value = value * 16 + static_cast<unsigned long>(
                                 std::isdigit(static_cast<unsigned char>(c)) != 0
                                     ? c - '0'
                                     : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    if (!valid) {
        return Color::black();
    }
    return Color{static_cast<double>((value >> 16) & 0xFF) / 255.0,
                 static_cast<double>((value >> 8) & 0xFF) / 255.0,
                 static_cast<double>(value & 0xFF) / 255.0, 1};
}

// Must be called before the container is created, because the container copies the modal style
// once, in its constructor, and it is the container that is presented.
void VLRWKInAppBrowserViewController::setBrowserTransitionStyle(
    VLRInAppBrowserTransitionStyle style) {
    transitionStyle_ = style;
    // The window here has no flip: a flip fades, as it does where motion is reduced.
    setModalTransitionStyle(style == VLRInAppBrowserTransitionStyle::CoverVertical
                                ? ModalTransitionStyle::CoverVertical
                                : ModalTransitionStyle::CrossDissolve);
}

platform::StatusBarStyle VLRWKInAppBrowserViewController::preferredStatusBarStyle() const {
    const std::string style =
        vlr_lowercase(settingForKey("InAppBrowserStatusBarStyle").value_or(""));
    if (style == "lightcontent") {
        return platform::StatusBarStyle::LightContent;
    }
    if (style == "darkcontent") {
        return platform::StatusBarStyle::DarkContent;
    }
    return platform::StatusBarStyle::Default;
}

void VLRWKInAppBrowserViewController::viewWillAppear(bool animated) {
    // The status bar and the window may have changed since the views were built or last shown, so
    // the frames are computed again before the view appears.
    rePositionViews();
    ViewController::viewWillAppear(animated);
}

void VLRWKInAppBrowserViewController::viewWillTransitionToSize(platform::Size size) {
    ViewController::viewWillTransitionToSize(size);
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    // The layout is posted so that it measures the view after this callback has returned, when the
    // new size can have been applied. The weak reference covers a browser that goes away before
    // then.
    platform::MainQueue::post([weakSelf] {
        if (const auto self =
                std::static_pointer_cast<VLRWKInAppBrowserViewController>(weakSelf.lock())) {
            self->rePositionViews();
        }
    });
}

// Rotation follows the delegate while it exists. Without one the browser stays in portrait.
unsigned VLRWKInAppBrowserViewController::supportedInterfaceOrientations() const {
    if (const auto delegate = orientationDelegate.lock()) {
        return delegate->supportedInterfaceOrientations();
    }
    return platform::InterfaceOrientationMask::Portrait;
}

bool VLRWKInAppBrowserViewController::shouldAutorotate() const {
    if (const auto delegate = orientationDelegate.lock()) {
        return delegate->shouldAutorotate();
    }
    return true;
}

// ------------------------------------------------------------------ navigation

void VLRWKInAppBrowserViewController::navigateTo(const platform::URL& url) {
    if (!webView_) {
        return;
    }
    // A file is read by the engine with access to that file, as any other request.
    webView_->loadRequest(platform::URLRequest(url));
}

void VLRWKInAppBrowserViewController::goBack() {
    if (webView_) {
        webView_->goBack();
    }
}

void VLRWKInAppBrowserViewController::goForward() {
    if (webView_) {
        webView_->goForward();
    }
}

void VLRWKInAppBrowserViewController::updateButtons() {
    backButton_->setEnabled(webView_ && webView_->canGoBack());
    forwardButton_->setEnabled(webView_ && webView_->canGoForward());
}

void VLRWKInAppBrowserViewController::startSpinner() {
    spinnerAnimating_ = true;
    spinner_->setHidden(false);
}

void VLRWKInAppBrowserViewController::stopSpinner() {
    spinnerAnimating_ = false;
    spinner_->setHidden(true);
}

void VLRWKInAppBrowserViewController::decidePolicyForNavigationAction(
    platform::WebView& webView, const platform::NavigationAction& action,
    DecisionHandler decisionHandler) {
    // Only a request for the main document changes the address that the label shows later. A frame
    // inside the page has a URL different from its main document's and leaves currentURL alone.
    if (action.mainDocumentURL && action.request.url == *action.mainDocumentURL) {
        currentURL = action.request.url;
    }
    if (const auto plugin = navigationDelegate()) {
        plugin->decidePolicyForNavigationAction(webView, action, std::move(decisionHandler));
    } else {
        // The engine waits for an answer to each request, so with no plug-in left to ask, the
        // navigation is refused.
        decisionHandler(false);
    }
}

void VLRWKInAppBrowserViewController::didStartProvisionalNavigation(platform::WebView& webView) {
    addressLabel_->setText(localized("Loading..."));
    updateButtons();
    Log::write(platform::LogLevel::Info, browserOptions_.hidespinner() ? "Yes" : "No");
    if (!browserOptions_.hidespinner()) {
        startSpinner();
    }
    // Cleared for each new load, so that a timeout of the previous one cannot swallow a
    // cancellation that belongs to this load.
    loadTimedOut_ = false;
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    // Assigning a new timer discards the one from an earlier start, for example when a page
    // redirects by script before it has finished. The timer is dropped again as soon as the load
    // finishes or fails.
    loadTimer_ = std::make_unique<platform::Timer>(loadTimeoutValue(), false, [weakSelf] {
        const auto self =
            std::static_pointer_cast<VLRWKInAppBrowserViewController>(weakSelf.lock());
        if (!self || !self->webView_) {
            return;
        }
        // The engine would wait for the server as long as it takes; script hears an error
        // instead, and the cancellation the engine reports for the stop is left out.
        self->loadTimedOut_ = true;
        // Read before the stop, while the web view still has the address of the load that timed
        // out.
        const auto url = self->webView_->URL();
        self->webView_->stopLoading();
        platform::WebViewError error;
        error.domain = "NSURLErrorDomain";
        error.code = kTimedOutCode;
        error.localizedDescription = kTimedOutMessage;
        error.failingURL = url;
        self->failed(error, "didFailProvisionalNavigation");
    });
    if (const auto plugin = navigationDelegate()) {
        plugin->didStartProvisionalNavigation(webView);
    }
}

void VLRWKInAppBrowserViewController::didFinishNavigation(platform::WebView& webView) {
    loadTimer_.reset();
    // currentURL is empty once close() has begun, and a load that finishes after that leaves the
    // label blank.
    addressLabel_->setText(currentURL ? currentURL->absoluteString() : "");
    updateButtons();
    stopSpinner();
    if (const auto plugin = navigationDelegate()) {
        plugin->didFinishNavigation(webView);
    }
}

// The common end of failed loads, whether the engine reported the error or the timer made it up.
// It puts the controls back to rest before the plug-in hears of it.
void VLRWKInAppBrowserViewController::failed(const platform::WebViewError& error,
                                             const char* what) {
    loadTimer_.reset();
    Log::format("webView:{} - {}: {}", what, error.code, error.localizedDescription);
    updateButtons();
    stopSpinner();
    addressLabel_->setText(localized("Load Error"));
    // The web view is tested as well because the plug-in takes it by reference.
    if (const auto plugin = navigationDelegate(); plugin && webView_) {
        plugin->didFailNavigation(*webView_, error);
    }
}

void VLRWKInAppBrowserViewController::didFailProvisionalNavigation(
    platform::WebView&, const platform::WebViewError& error) {
    // This is the engine's echo of the stop made by the load timer, and that failure has already
    // been reported. The flag is used up here, so a later cancellation is reported as usual. An
    // error that is not a cancellation goes through even after a timeout.
    if (error.isCancellation && loadTimedOut_) {
        loadTimedOut_ = false;
        return;
    }
    failed(error, "didFailProvisionalNavigation");
}

void VLRWKInAppBrowserViewController::didFailNavigation(platform::WebView&,
                                                        const platform::WebViewError& error) {
    if (error.isCancellation && loadTimedOut_) {
        loadTimedOut_ = false;
        return;
    }
    failed(error, "didFailNavigation");
}

void VLRWKInAppBrowserViewController::didReceiveScriptMessage(
    const platform::ScriptMessage& message) {
    if (message.name != kMessageHandlerName) {
        return;
    }
    if (const auto plugin = navigationDelegate()) {
        plugin->didReceiveScriptMessage(message);
    }
}

// ------------------------------------------------------------------ exit

void VLRWKInAppBrowserViewController::close() {
    if (exiting_) {
        return;
    }
    currentURL.reset();
    exiting_ = true;
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    // The rest runs from the main queue, after the caller has returned, so the button or plug-in
    // method that asked for the exit is not torn down in the middle of its own call.
    platform::MainQueue::post([weakSelf] {
        const auto self =
            std::static_pointer_cast<VLRWKInAppBrowserViewController>(weakSelf.lock());
        // finishExit() may have completed the exit while this task was waiting.
        if (!self || self->exitFinished_) {
            return;
        }
        const auto container = self->parentViewController();
        if (container && container->presentingViewController()) {
            // The exit follows once the view has disappeared.
            container->dismissViewControllerAnimated(true);
            return;
        }
        // Hidden or never shown: there is nothing to take off the screen.
        self->exitNow();
    });
}

// Completes at once an exit that close() has begun, without waiting for the dismissal. It does
// nothing when close() has not been called or the exit has already been finished this way.
void VLRWKInAppBrowserViewController::finishExit() {
    if (!exiting_ || exitFinished_) {
        return;
    }
    // Set before the dismissal, because the dismissal leads to viewDidDisappear(), which would
    // otherwise tell the plug-in of the exit a second time. The task posted by close() stops at
    // the same flag.
    exitFinished_ = true;
    // The dismissal (or a presentation still waiting) goes on; it no longer reaches the
    // plug-in, which by then may show another browser.
    if (const auto container = parentViewController()) {
        container->dismissViewControllerAnimated(true);
    }
    exitNow();
}

void VLRWKInAppBrowserViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // A browser that is merely hidden also disappears; only one that close() has marked as exiting
    // ends here.
    if (exiting_ && !exitFinished_) {
        exitNow();
    }
}

void VLRWKInAppBrowserViewController::exitNow() {
    // The plug-in holds this controller and may let go of it in browserExit(). The extra reference
    // keeps the object alive until the call has returned.
    auto keepAlive = shared_from_this();
    if (const auto plugin = navigationDelegate()) {
        plugin->browserExit();
    }
}

// Stops the timer first so that it cannot fire into a half-dismantled browser, then detaches the
// web view from the screen and its delegates before releasing it. With no web view left it returns
// early, so it can be called again.
void VLRWKInAppBrowserViewController::tearDownWebView() {
    loadTimer_.reset();
    if (!webView_) {
        return;
    }
    webView_->stopLoading();
    webView_->removeFromSuperview();
    webView_->setNavigationDelegate({});
    webView_->setUIDelegate({});
    webView_.reset();
    messageForwarder_.reset();
    navigationDelegate_.reset();
}

// ------------------------------------------------------------------ container

VLRInAppBrowserNavigationController::VLRInAppBrowserNavigationController(
    std::shared_ptr<VLRWKInAppBrowserViewController> root)
    : root_(std::move(root)) {
    // The container is what the window presents, so it takes over the transition chosen for the
    // browser. The root must not be null.
    setModalTransitionStyle(root_->modalTransitionStyle());
}

void VLRInAppBrowserNavigationController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Makes this container the browser's parentViewController(), through which close() and
    // finishExit() find what to dismiss.
    addChildViewController(root_);
    const auto browserView = root_->view();
    browserView->setFrame(view()->bounds());
    browserView->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                                     platform::AutoresizingMask::FlexibleHeight);
    view()->addSubview(browserView);
}

// The presented controller is the one asked about rotation, so the container has its own delegate
// and answers by the same rules as the browser inside it.
unsigned VLRInAppBrowserNavigationController::supportedInterfaceOrientations() const {
    if (const auto delegate = orientationDelegate.lock()) {
        return delegate->supportedInterfaceOrientations();
    }
    return platform::InterfaceOrientationMask::Portrait;
}

bool VLRInAppBrowserNavigationController::shouldAutorotate() const {
    if (const auto delegate = orientationDelegate.lock()) {
        return delegate->shouldAutorotate();
    }
    return true;
}

}  // namespace vellora
