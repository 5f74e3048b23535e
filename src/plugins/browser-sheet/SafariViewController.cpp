/*
 * Opens, hides and reports on the browser sheet for script. A show checks the address, retires a
 * sheet still held, then either presents the new one or embeds it almost invisibly; separate
 * members hold the two cases, and a show leaves just one of them set. The callback of the latest
 * successful show is kept, and the later events go out on it until the presented sheet finishes.
 * Reports from a sheet are matched against the held ones first, so a replaced sheet can't speak on
 * its successor's callback.
 */
#include "plugins/browser-sheet/SafariViewController.h"

#include <algorithm>
#include <cstdint>

#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/ui/HexColor.h"
#include "platform/ui/View.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRViewController.h"

namespace vellora {
namespace {

// Only the boolean true and the number 1 count as true.
bool isTrue(const Json& options, const char* key) {
    const auto it = options.find(key);
    if (it == options.end()) {
        return false;
    }
    // The type is tested before the value is read, so a text such as "true" gives false instead of
    // a failed conversion; 1 and 1.0 pass, 2 does not.
    return (it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() == 1);
}

// An empty text still counts as given, which is why show tests the address for emptiness as well.
std::optional<std::string> textOption(const Json& options, const char* key) {
    const auto it = options.find(key);
    if (it == options.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

const VLRActionTable& SafariViewController::actionTable() const {
    static const auto table = VLRActionTable::of<SafariViewController>({
        {"isAvailable", &SafariViewController::isAvailable},
        {"show", &SafariViewController::show},
        {"hide", &SafariViewController::hide},
        {"connectToService", &SafariViewController::connectToService},
        {"warmUp", &SafariViewController::warmUp},
        {"mayLaunchUrl", &SafariViewController::mayLaunchUrl},
    });
    return table;
}

// Dropping the pointer alone would not detach the embedded sheet from the view controller it was
// added to.
SafariViewController::~SafariViewController() {
    removeHiddenSheet();
}

platform::Color SafariViewController::colorFromHexString(const std::string& text) {
    // The first character is skipped whatever it is: "#ff8000" scans "ff8000", but "ff8000" scans
    // "f8000". The min keeps an empty text at position 0, since substr throws for a start past the
    // end.
    return platform::colorFromHexScan(
        std::string_view(text).substr(std::min<std::size_t>(1, text.size())));
}

void SafariViewController::isAvailable(const VLRInvokedUrlCommand& command) {
    reply(command, VLRPluginResult::resultWithStatusMessageAsBool(
                       VLRCommandStatus::OK, platform::BrowserSheetController::isAvailable()));
}

void SafariViewController::show(const VLRInvokedUrlCommand& command) {
    const Json options = command.argumentAtIndex(0, Json::object(), VLRArgumentClass::Dictionary);
    const auto urlText = textOption(options, "url");
    const auto error = [&](const char* text) {
        reply(command,
              VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::Error, text));
    };
    if (!urlText || urlText->empty()) {
        error("url can't be empty");
        return;
    }
    if (vlr_lowercase(urlText->substr(0, 4)) != "http") {
        error("url must start with http or https");
        return;
    }
    const auto url = platform::URL::URLWithString(*urlText);
    if (!url || !url->host()) {
        error("bad url");
        return;
    }
    // "httpx:" starts with "http" too: only the web's two schemes open a browser sheet.
    const std::string scheme = vlr_lowercase(url->scheme());
    if (scheme != "http" && scheme != "https") {
        error("url must start with http or https");
        return;
    }
    const auto controller = viewController();
    auto sheet = platform::BrowserSheetController::create(
        *url, isTrue(options, "enterReaderModeIfAvailable"));
    // The last check before anything held is touched: a show that fails up to here leaves the
    // earlier sheet and its callback as they were.
    if (!controller || !sheet) {
        error("the browser sheet is not available");
        return;
    }

    // A new show replaces the sheet shown before, without a "closed" for it.
    removeHiddenSheet();
    if (vc_) {
        // Cleared before the dismissal, so that a finish reported by the old sheet can't reach
        // this plug-in.
        vc_->setDelegate({});
        vc_->dismissViewControllerAnimated(false);
        vc_.reset();
    }
    animated_ = isTrue(options, "animated");
    callbackId_ = command.callbackId();
    // shared_from_this needs the plug-in to be owned by a shared_ptr already; it throws otherwise.
    sheet->setDelegate(std::static_pointer_cast<SafariViewController>(shared_from_this()));

    const auto tint = textOption(options, "tintColor");
    const auto controlTint = textOption(options, "controlTintColor");
    const auto barColor = textOption(options, "barColor");
    // controlTintColor wins for the controls. tintColor is used only when neither of the other two
    // is given; beside a barColor it just turns the controls black. So tintColor "#ff0000" with
    // barColor "#ffffff" gives black controls on a white bar, and barColor alone leaves the
    // controls' colour unset.
    if (!controlTint && !barColor) {
        if (tint) {
            sheet->setPreferredControlTintColor(colorFromHexString(*tint));
        }
    } else if (controlTint) {
        sheet->setPreferredControlTintColor(colorFromHexString(*controlTint));
    } else if (tint) {
        sheet->setPreferredControlTintColor(platform::Color::black());
    }
    if (barColor) {
        sheet->setPreferredBarTintColor(colorFromHexString(*barColor));
    }

    if (isTrue(options, "hidden")) {
        const auto view = sheet->view();
        // The embedded view takes no touches, so the application underneath stays usable while the
        // page loads.
        view->setUserInteractionEnabled(false);
        view->setAlpha(0.1);
        controller->addChildViewController(sheet);
        view->setFrame(platform::Rect{{0, 0}, {0.5, 0.5}});
        controller->view()->addSubview(view);
        hidden_ = sheet;
    } else {
        const auto transition = textOption(options, "transition").value_or("");
        // The model has two transitions: a fade, and sliding up for everything else.
        sheet->setModalTransitionStyle(
            animated_ && transition == "fade"
                ? platform::ViewController::ModalTransitionStyle::CrossDissolve
                : platform::ViewController::ModalTransitionStyle::CoverVertical);
        controller->presentViewController(sheet, animated_);
        vc_ = sheet;
    }
    // Keeps the callback open, because "loaded" and "closed" may still follow on it.
    sendEvent("opened", true);
}

// Answers OK even when no sheet is held. The delegate goes first here too, so script learns of the
// hiding from this reply and gets no "closed" event.
void SafariViewController::hide(const VLRInvokedUrlCommand& command) {
    removeHiddenSheet();
    if (vc_) {
        vc_->setDelegate({});
        vc_->dismissViewControllerAnimated(animated_);
        vc_.reset();
    }
    reply(command, VLRPluginResult::resultWithStatus(VLRCommandStatus::OK));
}

void SafariViewController::connectToService(const VLRInvokedUrlCommand& command) {
    reply(command, VLRPluginResult::resultWithStatus(VLRCommandStatus::OK));
}

void SafariViewController::warmUp(const VLRInvokedUrlCommand& command) {
    reply(command, VLRPluginResult::resultWithStatus(VLRCommandStatus::OK));
}

void SafariViewController::mayLaunchUrl(const VLRInvokedUrlCommand& command) {
    reply(command, VLRPluginResult::resultWithStatus(VLRCommandStatus::OK));
}

// The load's outcome is not looked at: "loaded" is sent for either value.
void SafariViewController::browserSheetDidCompleteInitialLoad(
    platform::BrowserSheetController& sheet, bool) {
    if (isCurrent(sheet)) {
        sendEvent("loaded", true);
    }
}

void SafariViewController::browserSheetDidFinish(platform::BrowserSheetController& sheet) {
    if (!isCurrent(sheet)) {
        return;
    }
    // Sent before the id is cleared, since sendEvent reads it; false marks this as the last result
    // on the callback.
    sendEvent("closed", false);
    callbackId_.reset();
    // This may release the very sheet that is calling, so the reference must not be used after it.
    vc_.reset();
}

// Compares addresses; an empty member matches nothing.
bool SafariViewController::isCurrent(const platform::BrowserSheetController& sheet) const {
    return &sheet == vc_.get() || &sheet == hidden_.get();
}

void SafariViewController::removeHiddenSheet() {
    // Only the sheet this plug-in added: other children of the view controller stay.
    if (!hidden_) {
        return;
    }
    // The pointer is needed for each detaching step, so it is reset last.
    hidden_->setDelegate({});
    hidden_->view()->removeFromSuperview();
    hidden_->removeFromParentViewController();
    hidden_.reset();
}

// Sends {"event": name} on the kept callback, and does nothing when there is no delegate or no
// callback id.
void SafariViewController::sendEvent(const char* name, bool keepCallback) {
    const auto delegate = commandDelegate();
    if (!delegate || !callbackId_) {
        return;
    }
    VLRPluginResult result = VLRPluginResult::resultWithStatusMessageAsDictionary(
        VLRCommandStatus::OK, Json{{"event", name}});
    result.setKeepCallback(keepCallback);
    delegate->sendPluginResult(result, *callbackId_);
}

}  // namespace vellora
