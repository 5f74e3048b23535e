/*
 * Controls the status bar for script: its visibility, its style, the colour behind it and whether
 * the web view lies under it. pluginInitialize() builds the background view and the tap detector
 * and applies the colour and style preferences, while the overlay preference waits for _ready(),
 * which also saves the callback that events are sent on. The layout depends on
 * statusBarOverlaysWebView_ and the bar's current frame, so changes to either lead to
 * resizeWebView(). Style and visibility go through the view controller or the application, as the
 * bundle's information list chooses.
 */
#include "plugins/device/VLRStatusBar.h"

#include <charconv>
#include <chrono>
#include <limits>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/HexColor.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRViewController.h"

namespace vellora {

using platform::Application;
using platform::Color;
using platform::Rect;

namespace {

constexpr auto kFrameChangeDelay = std::chrono::milliseconds(100);

// The platform's boolean reading of a value: numbers by their value, texts by their
// first letter, anything else false.
bool truthOf(const Json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0;
    }
    if (value.is_string()) {
        // The settings reader takes an object and a key, so the text is wrapped in an object with
        // one entry.
        return velloraDirectBoolSettingForKey(Json{{"v", value}}, "v");
    }
    return false;
}

double releaseNumber(std::string_view version) {
    double value = 0;
    // Reads "11.0.3" as 11. Text without a leading number leaves 0, which counts as an old release
    // in resizeWebView().
    std::from_chars(version.data(), version.data() + version.size(), value);
    return value;
}

std::string lowered(std::string_view text) {
    return vlr_lowercase(text);
}

}  // namespace

const VLRActionTable& VLRStatusBar::actionTable() const {
    static const auto table = VLRActionTable::of<VLRStatusBar>({
        {"_ready", &VLRStatusBar::_ready},
        {"overlaysWebView", &VLRStatusBar::overlaysWebView},
        {"styleDefault", &VLRStatusBar::styleDefault},
        {"styleLightContent", &VLRStatusBar::styleLightContent},
        {"styleBlackTranslucent", &VLRStatusBar::styleBlackTranslucent},
        {"styleBlackOpaque", &VLRStatusBar::styleBlackOpaque},
        {"backgroundColorByName", &VLRStatusBar::backgroundColorByName},
        {"backgroundColorByHexString", &VLRStatusBar::backgroundColorByHexString},
        {"hide", &VLRStatusBar::hide},
        {"show", &VLRStatusBar::show},
    });
    return table;
}

Json VLRStatusBar::preference(std::string_view name) const {
    const auto delegate = commandDelegate();
    // Null stands both for an absent preference and for an absent delegate, so callers test only
    // the value.
    return delegate ? velloraSettingForKey(delegate->settings(), name) : Json();
}

void VLRStatusBar::pluginInitialize() {
    const Json based = platform::Bundle::mainBundle().objectForInfoDictionaryKey(
        "UIViewControllerBasedStatusBarAppearance");
    // A missing entry means true, so the view controller is in charge unless the bundle says
    // otherwise.
    uiviewControllerBasedStatusBarAppearance_ = based.is_null() || truthOf(based);

    observe();

    // Set directly, not through setStatusBarOverlaysWebView(), which would lay the web view out
    // and attach or detach the background. The view built next stays without a parent until
    // overlaying is turned off.
    statusBarOverlaysWebView_ = true;
    initializeStatusBarBackgroundView();
    const auto controller = viewController();
    if (controller) {
        controller->view()->setAutoresizesSubviews(true);
    }

    if (const Json color = preference("StatusBarBackgroundColor"); color.is_string()) {
        _backgroundColorByHexString(color.get<std::string>());
    }
    if (const Json style = preference("StatusBarStyle"); style.is_string()) {
        setStatusBarStyle(style.get<std::string>());
    }
    // The web view's scrolling is WebKit's own: it has no model scroll view whose
    // tap-to-scroll-to-top "StatusBarDefaultScrollToTop" could keep, so only the tap
    // detector below takes the status bar's taps.

    // Status bar taps reach the scroll views that scroll to the top; this empty one,
    // behind everything, passes them on as events.
    if (controller) {
        const Rect screen = platform::Screen::main().bounds();
        tapScrollView_ = std::make_shared<platform::ScrollView>(screen);
        // The content is two screens high and scrolled down by one, so the view is not at its top
        // and has somewhere to scroll to. On a screen 800 high the content is 1600 and the offset
        // 800.
        tapScrollView_->setContentSize({screen.width(), screen.height() * 2});
        tapScrollView_->setContentOffset({0, screen.height()});
        tapScrollView_->setScrollsToTop(true);
        // This shared_ptr shares the plugin's ownership but points at its ScrollViewDelegate base.
        tapScrollView_->setDelegate(std::shared_ptr<platform::ScrollViewDelegate>(
            shared_from_this(), static_cast<platform::ScrollViewDelegate*>(this)));
        controller->view()->insertSubviewAtIndex(tapScrollView_, 0);
    }

    statusBarVisible_ = !Application::shared().statusBarHidden();
}

void VLRStatusBar::observe() {
    auto& center = platform::NotificationCenter::defaultCenter();
    const std::weak_ptr<VLRStatusBar> weak =
        std::static_pointer_cast<VLRStatusBar>(shared_from_this());
    const std::weak_ptr<const void> owner = weak;
    const auto on = [&](const char* name, auto handler) {
        // The inner handler copies what it needs, because it runs after observe() has returned and
        // its local variables are gone. It does nothing once the plugin has been destroyed.
        center.addObserver(owner, name, nullptr, [weak, handler](const platform::Notification&) {
            if (const auto self = weak.lock()) {
                handler(*self);
            }
        });
    };
    on(platform::VelloraApplicationStatusBarHiddenDidChangeNotification,
       [](VLRStatusBar& self) { self.statusBarHiddenChanged(); });
    // The layout waits 100 ms after the notification. The plugin can be destroyed in that time, so
    // the delayed task holds a weak pointer of its own and locks it again.
    on(platform::UIApplicationDidChangeStatusBarFrameNotification, [weak](VLRStatusBar&) {
        platform::MainQueue::postDelayed(kFrameChangeDelay, [weak] {
            if (const auto self = weak.lock()) {
                self->resizeStatusBarBackgroundView();
                self->resizeWebView();
            }
        });
    });
    on(VLRViewWillAppearNotification, [](VLRStatusBar& self) { self.resizeWebView(); });
}

void VLRStatusBar::onReset() {
    // Events are dropped from here until _ready() supplies a new callback.
    eventsCallbackId_.reset();
}

void VLRStatusBar::fireEvent(const Json& message) {
    const auto delegate = commandDelegate();
    if (!eventsCallbackId_ || !delegate) {
        return;
    }
    VLRPluginResult result(VLRCommandStatus::OK, message);
    // The same callback carries all later events. They have two shapes: a boolean for visibility,
    // true when the bar is shown, and an object with "type" for a tap.
    result.setKeepCallbackAsBool(true);
    delegate->sendPluginResult(result, *eventsCallbackId_);
}

void VLRStatusBar::statusBarHiddenChanged() {
    fireEvent(Json(!Application::shared().statusBarHidden()));
}

bool VLRStatusBar::scrollViewShouldScrollToTop(platform::ScrollView&) {
    fireEvent(Json{{"type", "tap"}});
    // Refusing the scroll leaves the view at its offset, away from the top, ready for the next
    // tap.
    return false;
}

// ------------------------------------------------------------------ actions

void VLRStatusBar::_ready(const VLRInvokedUrlCommand& command) {
    // The callback is saved first, because fireEvent() sends on it. The visibility event is also
    // the only answer this action gives.
    eventsCallbackId_ = command.callbackId();
    fireEvent(Json(!Application::shared().statusBarHidden()));
    if (const Json overlays = preference("StatusBarOverlaysWebView"); !overlays.is_null()) {
        setStatusBarOverlaysWebView(truthOf(overlays));
        // The setter returns early when the value is unchanged, as with a preference of true after
        // startup, so the web view would not be laid out without this call.
        if (statusBarOverlaysWebView_) {
            resizeWebView();
        }
    }
}

void VLRStatusBar::overlaysWebView(const VLRInvokedUrlCommand& command) {
    // Without an argument the web view is put under the bar.
    const Json value = command.argumentAtIndex(0, Json(true), VLRArgumentClass::Number);
    setStatusBarOverlaysWebView(truthOf(value));
}

void VLRStatusBar::styleDefault(const VLRInvokedUrlCommand&) {
    setStyleForStatusBar(0);
}

void VLRStatusBar::styleLightContent(const VLRInvokedUrlCommand&) {
    setStyleForStatusBar(1);
}

// Both black styles use the same value as light content.
void VLRStatusBar::styleBlackTranslucent(const VLRInvokedUrlCommand&) {
    setStyleForStatusBar(1);
}

void VLRStatusBar::styleBlackOpaque(const VLRInvokedUrlCommand&) {
    setStyleForStatusBar(1);
}

void VLRStatusBar::backgroundColorByName(const VLRInvokedUrlCommand& command) {
    const Json name = command.argumentAtIndex(0, Json("black"), VLRArgumentClass::String);
    const auto color = namedColor(name.get<std::string>());
    // An unknown name leaves the current colour in place.
    if (color && statusBarBackgroundView_) {
        statusBarBackgroundView_->setBackgroundColor(*color);
    }
}

void VLRStatusBar::backgroundColorByHexString(const VLRInvokedUrlCommand& command) {
    const Json hex = command.argumentAtIndex(0, Json("#000000"), VLRArgumentClass::String);
    const auto& text = hex.get_ref<const std::string&>();
    // Asks for "#" and at least six more characters: "#FF8800" has seven in all and passes, while
    // "#F80" is ignored.
    if (text.starts_with("#") && text.size() > 6) {
        _backgroundColorByHexString(text);
    }
}

void VLRStatusBar::hide(const VLRInvokedUrlCommand&) {
    // Recorded before the early return, so the flag follows the last request even when the bar is
    // already hidden.
    statusBarVisible_ = false;
    if (Application::shared().statusBarHidden()) {
        return;
    }
    hideStatusBar();
    if (statusBarBackgroundView_) {
        statusBarBackgroundView_->removeFromSuperview();
    }
    // Has to follow hideStatusBar(), since the layout is computed from the bar's current frame.
    resizeWebView();
    if (statusBarBackgroundView_) {
        statusBarBackgroundView_->setHidden(true);
    }
}

void VLRStatusBar::show(const VLRInvokedUrlCommand&) {
    statusBarVisible_ = true;
    if (!Application::shared().statusBarHidden()) {
        return;
    }
    showStatusBar();
    resizeWebView();
    // Only a web view that starts below the bar needs the coloured strip. It takes the bar's
    // present size before it goes back into the web view's parent, from which hide() removed it.
    if (!statusBarOverlaysWebView_) {
        resizeStatusBarBackgroundView();
        const auto web = webView();
        if (const auto parent = web ? web->superview() : nullptr;
            parent && statusBarBackgroundView_) {
            parent->addSubview(statusBarBackgroundView_);
        }
    }
    if (statusBarBackgroundView_) {
        statusBarBackgroundView_->setHidden(false);
    }
}

// ------------------------------------------------------------------ status bar

void VLRStatusBar::setStatusBarStyle(std::string_view style) {
    // Lower case makes the preference match in any spelling of case, such as "LightContent".
    // Unknown styles change nothing.
    const std::string name = lowered(style);
    if (name == "default") {
        setStyleForStatusBar(0);
    } else if (name == "lightcontent" || name == "blacktranslucent" || name == "blackopaque") {
        setStyleForStatusBar(1);
    }
}

// Takes 0 for the default style and 1 for light content. When the view controller decides the
// appearance, the value is stored there and an update is requested, and without a controller
// nothing happens. Otherwise the application is set directly. hideStatusBar() and showStatusBar()
// choose between the same two routes.
void VLRStatusBar::setStyleForStatusBar(int style) {
    if (uiviewControllerBasedStatusBarAppearance_) {
        if (const auto controller = viewController()) {
            controller->setSb_statusBarStyle(style);
            controller->setNeedsStatusBarAppearanceUpdate();
        }
    } else {
        Application::shared().setStatusBarStyle(static_cast<platform::StatusBarStyle>(style));
    }
}

void VLRStatusBar::hideStatusBar() {
    if (uiviewControllerBasedStatusBarAppearance_) {
        if (const auto controller = viewController()) {
            // The controller only holds the wish, and the update request below makes it take
            // effect.
            controller->setSb_hideStatusBar(true);
            controller->setNeedsStatusBarAppearanceUpdate();
        }
    } else {
        Application::shared().setStatusBarHidden(true);
    }
}

void VLRStatusBar::showStatusBar() {
    if (uiviewControllerBasedStatusBarAppearance_) {
        if (const auto controller = viewController()) {
            controller->setSb_hideStatusBar(false);
            controller->setNeedsStatusBarAppearanceUpdate();
        }
    } else {
        Application::shared().setStatusBarHidden(false);
    }
}

// ------------------------------------------------------------------ colours

Color VLRStatusBar::colorFromHexString(std::string_view text) {
    // Drops the first character, whatever it is. The minimum keeps an empty text at position 0,
    // because substr() throws when the start lies past the end.
    return platform::colorFromHexScan(text.substr(std::min<std::size_t>(1, text.size())));
}

std::optional<Color> VLRStatusBar::namedColor(std::string_view name) {
    static const struct {
        const char* selector;
        Color color;
    } kColors[] = {
        {"blackColor", {0, 0, 0, 1}},
        {"darkGrayColor", {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}},
        {"lightGrayColor", {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}},
        {"whiteColor", {1, 1, 1, 1}},
        {"grayColor", {0.5, 0.5, 0.5, 1}},
        {"redColor", {1, 0, 0, 1}},
        {"greenColor", {0, 1, 0, 1}},
        {"blueColor", {0, 0, 1, 1}},
        {"cyanColor", {0, 1, 1, 1}},
        {"yellowColor", {1, 1, 0, 1}},
        {"magentaColor", {1, 0, 1, 1}},
        {"orangeColor", {1, 0.5, 0, 1}},
        {"purpleColor", {0.5, 0, 0.5, 1}},
        {"brownColor", {0.6, 0.4, 0.2, 1}},
        {"clearColor", {0, 0, 0, 0}},
    };
    // The table holds full selector names, so "darkGray" is looked up as "darkGrayColor". Case
    // matters: "darkgray" finds nothing.
    const std::string selector = std::string(name) + "Color";
    for (const auto& entry : kColors) {
        if (selector == entry.selector) {
            return entry.color;
        }
    }
    return std::nullopt;
}

void VLRStatusBar::_backgroundColorByHexString(std::string_view text) {
    // Kept as well as painted, so that a background view built later starts with this colour.
    statusBarBackgroundColor_ = colorFromHexString(text);
    if (statusBarBackgroundView_) {
        statusBarBackgroundView_->setBackgroundColor(*statusBarBackgroundColor_);
    }
}

// ------------------------------------------------------------------ layout

void VLRStatusBar::initializeStatusBarBackgroundView() {
    Rect frame = Application::shared().statusBarFrame();
    const auto window = Application::shared().keyWindow();
    // Upside down, the bar's frame can lie at the window's far edge. With a window 800 high and a
    // bar of 20 it starts at 780 and ends at 800, and the view is moved to 0 so that it still sits
    // at the top.
    if (Application::shared().interfaceOrientation() ==
            platform::InterfaceOrientation::PortraitUpsideDown &&
        window && frame.maxY() == window->bounds().maxY()) {
        frame.origin.y = 0;
    }
    statusBarBackgroundView_ = std::make_shared<platform::View>(frame);
    statusBarBackgroundView_->setBackgroundColor(
        statusBarBackgroundColor_.value_or(Color::clear()));
    // The view follows its parent's width and keeps its height and its place at the top when the
    // parent changes size.
    statusBarBackgroundView_->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                                                  platform::AutoresizingMask::FlexibleBottomMargin);
    statusBarBackgroundView_->setAutoresizesSubviews(true);
}

void VLRStatusBar::setStatusBarOverlaysWebView(bool overlays) {
    if (overlays == statusBarOverlaysWebView_) {
        return;
    }
    // Must be set before resizeWebView(), which reads it to choose the top edge.
    statusBarOverlaysWebView_ = overlays;
    resizeWebView();
    if (overlays) {
        if (statusBarBackgroundView_) {
            statusBarBackgroundView_->removeFromSuperview();
        }
        return;
    }
    // A new view takes the bar's current frame and the stored colour. It becomes a sibling of the
    // web view and covers the strip that resizeWebView() has just left free.
    initializeStatusBarBackgroundView();
    const auto web = webView();
    if (const auto parent = web ? web->superview() : nullptr) {
        parent->addSubview(statusBarBackgroundView_);
    }
}

void VLRStatusBar::resizeStatusBarBackgroundView() {
    if (!statusBarBackgroundView_) {
        return;
    }
    Rect frame = statusBarBackgroundView_->frame();
    // Only the size follows the bar. The origin stays, so the correction made for the upside-down
    // orientation is kept.
    frame.size = Application::shared().statusBarFrame().size;
    statusBarBackgroundView_->setFrame(frame);
}

void VLRStatusBar::resizeWebView() {
    const auto controller = viewController();
    const auto web = webView();
    if (!controller || !web) {
        return;
    }
    const auto window = controller->view()->window();
    // Without a window, or with an empty one, the screen's bounds are used instead.
    Rect bounds = window ? window->bounds() : Rect{};
    if (bounds.isEmpty()) {
        bounds = platform::Screen::main().bounds();
    }
    controller->view()->setFrame(bounds);
    // The web view gets the full area first, so the safe area inset read below does not depend on
    // the top edge from an earlier layout.
    web->setFrame(bounds);

    const double height = Application::shared().statusBarFrame().height();
    // Without overlaying, the web view starts right under the bar: with 800 of height and a bar of
    // 20 it starts at 20 and is 780 high.
    double top = height;
    if (statusBarOverlaysWebView_) {
        if (releaseNumber(platform::Screen::main().profile().systemVersion) < 11.0) {
            // Only the part of the bar beyond 20 pushes the web view down: a height of 40 gives
            // 20, and a height of 20 or less gives 0.
            top = height >= 20 ? height - 20 : 0;
        } else {
            const float safeTop = static_cast<float>(web->safeAreaInsets().top);
            // An inset of exactly 40 gives 20 whatever the bar's height. Other insets up to that
            // height leave the difference, so a bar of 54 with an inset of 47 gives 7. A zero
            // inset, or one larger than the bar, gives 0.
            if (safeTop == 40.0f) {
                top = 20;
            } else if (safeTop > 0 && safeTop <= height) {
                top = height - safeTop;
            } else {
                top = 0;
            }
        }
    }
    // The height shrinks by the same amount as the top moves down, so the web view does not run
    // past the bottom edge.
    web->setFrame(Rect{{bounds.minX(), top}, {bounds.width(), bounds.height() - top}});
}

}  // namespace vellora
