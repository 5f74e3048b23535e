/*
 * Passes keyboard notifications on to the page as `Keyboard.fireOn...` calls and makes room for
 * the keyboard according to the resize mode. Initialisation reads the settings and registers the
 * observers; script actions can later change the same state. A show or hide notification stores
 * the keyboard height as bottom padding and schedules a layout pass, which either shrinks the web
 * view or asks the page to resize an element. Observers and timers hold the plug-in weakly, so a
 * callback arriving after its destruction does nothing.
 */
#include "plugins/keyboard/VLRKestuKeyboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/Timer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {
namespace {

// Booleans and numbers count by their value, anything else as the fallback.
bool truthOf(const Json& value, bool otherwise) {
    // For example, 0 gives false and 2 gives true, while the string "true" or null gives the
    // fallback.
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0;
    }
    return otherwise;
}

// The height at the end of the animation, with the fraction cut off: 291.5 becomes 291. A
// notification without keyboard information counts as height 0.
int keyboardHeightOf(const platform::Notification& notification) {
    const auto info = platform::KeyboardNotificationInfo::from(notification);
    return info ? static_cast<int>(info->frameEnd.height()) : 0;
}

std::chrono::milliseconds millisecondsOf(double seconds) {
    return std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000));
}

// Installed while the page may not scroll: every scroll goes back to the top left.
constexpr char kStopScrolling[] =
    "(function(){var w=window;if(!w.__vlrKeyboardNoScroll){w.__vlrKeyboardNoScroll=function()"
    "{w.scrollTo(0,0);};w.addEventListener('scroll',w.__vlrKeyboardNoScroll);}w.scrollTo(0,0);})()"
    ";";
// Removal needs the very function object that was added, which is why it is kept on the window.
// Deleting it afterwards lets the other script install a fresh listener later; with none installed
// this does nothing.
constexpr char kAllowScrolling[] =
    "(function(){var w=window;if(w.__vlrKeyboardNoScroll){w.removeEventListener('scroll',"
    "w.__vlrKeyboardNoScroll);delete w.__vlrKeyboardNoScroll;}})();";

}  // namespace

const VLRActionTable& VLRKestuKeyboard::actionTable() const {
    // Built on the first call and shared by all instances, since it holds member pointers and no
    // object.
    static const auto table = VLRActionTable::of<VLRKestuKeyboard>({
        {"hideFormAccessoryBar", &VLRKestuKeyboard::hideFormAccessoryBar},
        {"hide", &VLRKestuKeyboard::hide},
        {"setResizeMode", &VLRKestuKeyboard::setResizeMode},
        {"keyboardStyle", &VLRKestuKeyboard::keyboardStyle},
        {"disableScroll", &VLRKestuKeyboard::disableScroll},
    });
    return table;
}

VLRKestuKeyboard::VLRKestuKeyboard() = default;
VLRKestuKeyboard::~VLRKestuKeyboard() = default;

// Needs the plug-in to be owned by a shared_ptr already, because shared_from_this throws
// otherwise; it therefore cannot be called from the constructor. Without a command delegate the
// settings are empty and the defaults below apply.
void VLRKestuKeyboard::pluginInitialize() {
    const Json settings = commandDelegate() ? commandDelegate()->settings() : Json::object();
    auto& center = platform::NotificationCenter::defaultCenter();
    const std::weak_ptr<const void> owner = shared_from_this();
    const auto on = [&](const char* name,
                        void (VLRKestuKeyboard::*handler)(const platform::Notification&)) {
        center.addObserver(
            owner, name, nullptr,
            [weakSelf = weak_from_this(), handler](const platform::Notification& n) {
                if (auto self = std::static_pointer_cast<VLRKestuKeyboard>(weakSelf.lock())) {
                    ((*self).*handler)(n);
                }
            });
    };

    // The setting is stated the other way round from the field: when ScrollEnabled is absent, the
    // page is kept from scrolling.
    setDisableScroll(!velloraBoolSettingForKey(settings, "ScrollEnabled", false));
    center.addObserver(
        owner, platform::UIApplicationDidChangeStatusBarFrameNotification, nullptr,
        [weakSelf = weak_from_this()](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<VLRKestuKeyboard>(weakSelf.lock())) {
                self->_updateFrame();
            }
        });
    // The scroll listener lives on the page's window and is lost with it, so the current choice is
    // applied again after each load.
    center.addObserver(
        owner, VLRPageDidLoadNotification, nullptr,
        [weakSelf = weak_from_this()](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<VLRKestuKeyboard>(weakSelf.lock())) {
                self->applyScrollToPage();
            }
        });

    // KeyboardResize set to false wins over any KeyboardResizeMode. Otherwise the mode is compared
    // in lower case, and missing or unknown text leaves native resizing.
    if (!velloraBoolSettingForKey(settings, "KeyboardResize", true)) {
        keyboardResizes_ = ResizeNone;
        platform::Log::write(platform::LogLevel::Info, "VLRKestuKeyboard: no resize");
    } else {
        keyboardResizes_ = ResizeNative;
        const Json mode = velloraSettingForKey(settings, "KeyboardResizeMode");
        const std::string text = mode.is_string() ? vlr_lowercase(mode.get<std::string>()) : "";
        if (text == "kestu") {
            keyboardResizes_ = ResizeKestu;
        } else if (text == "body") {
            keyboardResizes_ = ResizeBody;
        }
        platform::Log::write(platform::LogLevel::Info,
                             fmt::format("VLRKestuKeyboard: resize mode {}",
                                         static_cast<unsigned long>(keyboardResizes_)));
    }
    // The keyboard is one for the process: start from what it shows now.
    hideFormAccessoryBar_ = !platform::Keyboard::shared().showsAccessoryBar();
    // The setter returns early when the value is unchanged, so the field must match the real
    // keyboard first. Otherwise, with the bar already hidden and the setting false, the field's
    // initial false would look up to date and the bar would stay hidden.
    setHideFormAccessoryBar(
        velloraBoolSettingForKey(settings, "HideKeyboardFormAccessoryBar", true));
    const Json style = velloraSettingForKey(settings, "KeyboardStyle");
    if (style.is_string()) {
        setKeyboardStyle(style.get<std::string>());
    }
    // Runs after KeyboardStyle so that the dark setting wins when both are present.
    if (velloraBoolSettingForKey(settings, "KeyboardAppearanceDark", false)) {
        setKeyboardStyle("dark");
    }

    on(platform::UIKeyboardWillHideNotification, &VLRKestuKeyboard::onKeyboardWillHide);
    on(platform::UIKeyboardDidHideNotification, &VLRKestuKeyboard::onKeyboardDidHide);
    on(platform::UIKeyboardWillShowNotification, &VLRKestuKeyboard::onKeyboardWillShow);
    on(platform::UIKeyboardDidShowNotification, &VLRKestuKeyboard::onKeyboardDidShow);

    // Every web view here is the WebKit one, so the legacy engine's path never applies;
    // without a web view there is nothing to resize.
    isWK_ = webView() != nullptr;
    // The show and hide handlers read this flag when they run: while it is false they skip the
    // layout but still send the page its events.
    if (!isWK_) {
        platform::Log::write("VLRKestuKeyboard: WARNING!!: Keyboard plugin works better with WK");
    }
}

// ------------------------------------------------------------------ keyboard events

void VLRKestuKeyboard::onKeyboardWillShow(const platform::Notification& notification) {
    // Drops a hiding event that has not fired yet, so a hide followed at once by a show is not
    // reported to the page as hiding.
    hidingTimer_.reset();
    const int height = keyboardHeightOf(notification);
    if (isWK_) {
        const auto info = platform::KeyboardNotificationInfo::from(notification);
        const double duration = info ? info->animationDuration : 0;
        // The layout waits until 0.2 s after the animation's length: an animation of 0.25 s gives
        // a pass after 450 ms.
        setKeyboardHeight(height, duration + 0.2);
        resetScrollView();
    }
    // The keyboard's appearance is shared by the process, so this plug-in's style is set again
    // before each showing. With no style stored this means light.
    setKeyboardStyle(keyboardStyle_);
    evalJs(fmt::format("Keyboard.fireOnShowing({});", height));
}

void VLRKestuKeyboard::onKeyboardDidShow(const platform::Notification& notification) {
    const int height = keyboardHeightOf(notification);
    if (isWK_) {
        resetScrollView();
    }
    evalJs(fmt::format("Keyboard.fireOnShow({});", height));
}

void VLRKestuKeyboard::onKeyboardWillHide(const platform::Notification&) {
    if (isWK_) {
        // Room is given back after 10 ms, without waiting for the hide animation.
        setKeyboardHeight(0, 0.01);
        resetScrollView();
    }
    // A zero delay sends the event from the timer rather than from inside this handler, which
    // leaves a following show the chance to cancel it.
    hidingTimer_ = std::make_unique<platform::Timer>(
        std::chrono::milliseconds(0), false, [weakSelf = weak_from_this()] {
            if (auto self = std::static_pointer_cast<VLRKestuKeyboard>(weakSelf.lock())) {
                self->evalJs("Keyboard.fireOnHiding();");
            }
        });
}

void VLRKestuKeyboard::onKeyboardDidHide(const platform::Notification&) {
    evalJs("Keyboard.fireOnHide();");
    resetScrollView();
}

// ------------------------------------------------------------------ layout

void VLRKestuKeyboard::setKeyboardHeight(int height, double delay) {
    if (keyboardResizes_ != ResizeNone) {
        setPaddingBottom(height, delay);
    }
}

void VLRKestuKeyboard::setPaddingBottom(int paddingBottom, double delay) {
    // An unchanged height leaves a pending pass on its original schedule. The early return also
    // means that a repeated height does not start a new layout.
    if (paddingBottom == paddingBottom_) {
        return;
    }
    // Stored before the delay runs out, so a status bar change in the meantime already lays out
    // with the new height.
    paddingBottom_ = paddingBottom;
    // At most one layout pass pending: a burst of heights gives one.
    updateFrameTimer_.reset();
    if (delay <= 0) {
        _updateFrame();
        return;
    }
    updateFrameTimer_ = std::make_unique<platform::Timer>(
        millisecondsOf(delay), false, [weakSelf = weak_from_this()] {
            if (auto self = std::static_pointer_cast<VLRKestuKeyboard>(weakSelf.lock())) {
                self->_updateFrame();
            }
        });
}

void VLRKestuKeyboard::_updateFrame() {
    const platform::Rect statusBar = platform::Application::shared().statusBarFrame();
    const int statusBarSide = static_cast<int>(std::min(statusBar.width(), statusBar.height()));
    // The extra 20 goes only to the two script modes; native resizing below uses the plain
    // keyboard height. Taking the shorter side of the status bar makes the test independent of
    // which way the frame is turned.
    const int padding = paddingBottom_ + (statusBarSide == 40 ? 20 : 0);
    const auto view = webView();
    const auto window = view ? view->window() : nullptr;
    const platform::Rect bounds = window ? window->bounds() : platform::Screen::main().bounds();

    platform::Log::write(platform::LogLevel::Info, "VLRKestuKeyboard: updating frame");
    switch (keyboardResizes_) {
        case ResizeNative:
            if (view) {
                // The origin stays and the size is worked out afresh from the bounds, so repeated
                // passes do not add up. With bounds 800 high, origin y 20 and a keyboard of 300,
                // the view becomes 480 high; with padding 0 it returns to 780.
                const platform::Point origin = view->frame().origin;
                view->setFrame(platform::Rect{
                    origin,
                    {bounds.width() - origin.x, bounds.height() - origin.y - paddingBottom_}});
            }
            break;
        case ResizeBody:
            evalJs(fmt::format("Keyboard.fireOnResize({}, {}, document.body);", padding,
                               static_cast<int>(bounds.height())));
            break;
        // The page does the resizing itself, from the padding and the full height. If it has no
        // such element, querySelector passes null.
        case ResizeKestu:
            evalJs(fmt::format("Keyboard.fireOnResize({}, {}, document.querySelector('kst-app'));",
                               padding, static_cast<int>(bounds.height())));
            break;
        case ResizeNone:
            break;
    }
    resetScrollView();
}

void VLRKestuKeyboard::resetScrollView() {
    // The page's scrolling is the engine's own here: it has no content insets to reset.
}

// ------------------------------------------------------------------ settings

void VLRKestuKeyboard::setKeyboardStyle(const std::optional<std::string>& style) {
    // Only the exact text "dark" selects the dark appearance; no style or any other text gives
    // light.
    platform::Keyboard::shared().setAppearance(style && *style == "dark"
                                                   ? platform::KeyboardAppearance::Dark
                                                   : platform::KeyboardAppearance::Light);
    keyboardStyle_ = style;
}

void VLRKestuKeyboard::setHideFormAccessoryBar(bool hide) {
    if (hide == hideFormAccessoryBar_) {
        return;
    }
    platform::Keyboard::shared().setShowsAccessoryBar(!hide);
    hideFormAccessoryBar_ = hide;
}

void VLRKestuKeyboard::setDisableScroll(bool disable) {
    if (disable == disableScroll_) {
        return;
    }
    disableScroll_ = disable;
    applyScrollToPage();
}

// Without an engine nothing is sent, but the flag is kept and the next page load applies it. Both
// scripts can be run repeatedly without stacking listeners.
void VLRKestuKeyboard::applyScrollToPage() {
    if (const auto engine = webViewEngine()) {
        engine->evaluateJavaScript(disableScroll_ ? kStopScrolling : kAllowScrolling, nullptr);
    }
}

void VLRKestuKeyboard::evalJs(const std::string& script) {
    if (const auto delegate = commandDelegate()) {
        delegate->evalJs(script);
    }
}

// ------------------------------------------------------------------ actions

void VLRKestuKeyboard::hideFormAccessoryBar(const VLRInvokedUrlCommand& command) {
    // Without an argument the state is left alone and the reply simply reports it; after a change
    // the reply carries the new state.
    if (command.arguments().is_array() && !command.arguments().empty()) {
        setHideFormAccessoryBar(truthOf(command.arguments()[0], false));
    }
    if (const auto delegate = commandDelegate(); delegate && command.callbackId()) {
        delegate->sendPluginResult(VLRPluginResult::resultWithStatusMessageAsBool(
                                       VLRCommandStatus::OK, hideFormAccessoryBar_),
                                   *command.callbackId());
    }
}

void VLRKestuKeyboard::hide(const VLRInvokedUrlCommand&) {
    // Ends editing in the page; the keyboard goes down whatever showed it.
    if (const auto engine = webViewEngine()) {
        engine->evaluateJavaScript(
            "(function(){var e=document.activeElement;if(e&&e.blur)e.blur();})();", nullptr);
    }
    platform::Keyboard::shared().hide();
}

void VLRKestuKeyboard::setResizeMode(const VLRInvokedUrlCommand& command) {
    const Json mode = command.argumentAtIndex(0, Json(""), VLRArgumentClass::String);
    const std::string text = mode.get<std::string>();
    // Only stores the mode; the next layout pass uses it. Unlike the setting read at
    // initialisation, unknown or empty text here means no resizing.
    keyboardResizes_ = text == "kestu"    ? ResizeKestu
                       : text == "body"   ? ResizeBody
                       : text == "native" ? ResizeNative
                                          : ResizeNone;
}

void VLRKestuKeyboard::keyboardStyle(const VLRInvokedUrlCommand& command) {
    const Json style = command.argumentAtIndex(0, Json("light"), VLRArgumentClass::String);
    // Lower case first, because setKeyboardStyle matches "dark" exactly: "DARK" from the page also
    // works.
    setKeyboardStyle(vlr_lowercase(style.get<std::string>()));
}

void VLRKestuKeyboard::disableScroll(const VLRInvokedUrlCommand& command) {
    const Json value = command.argumentAtIndex(0);
    // A null argument keeps the current choice. Other values that are neither boolean nor number
    // count as false and let the page scroll.
    if (value.is_null()) {
        return;
    }
    setDisableScroll(truthOf(value, false));
}

}  // namespace vellora
