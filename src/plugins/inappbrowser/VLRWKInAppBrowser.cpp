/*
 * Runs a browser over the application's own web view, driven by script calls and reporting back as
 * events. open picks one of three places for a URL; for the in-app one it builds or reuses a view
 * controller that reports navigations here, and sendEvent passes them on under the callback id of
 * the latest open. Injected code is answered apart from that, by the page or by the evaluation's
 * completion. Presentation is queued on the main queue and may be held until loading begins.
 * browserExit sends the last event and drops the controller.
 */
#include "plugins/inappbrowser/VLRWKInAppBrowser.h"

#include <array>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/ui/Application.h"
#include "platform/web/WebView.h"
#include "platform/web/WebsiteDataStore.h"
#include "plugins/inappbrowser/VLRWKInAppBrowserViewController.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRScreenOrientationDelegate.h"
#include "shell/VLRViewController.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {
namespace {

using platform::Log;

// Anchored at both ends, so an accepted id holds only letters and digits and cannot close the
// quoted string the wrappers below put it in. "InAppBrowser12" passes; "InAppBrowser" alone or
// with eleven digits does not.
constexpr const char* kCallbackIdPattern = "^InAppBrowser[0-9]{1,10}$";
constexpr const char* kPostMessage = "beforeload doesn't yet support POST requests";
// What script hears when a URL may not be opened at all.
constexpr int kRefusedCode = -1;
constexpr const char* kRefusedMessage = "URL not allowed";

// Schemes that belong to other applications.
constexpr std::array<const char*, 6> kSystemSchemes = {"itms-appss", "itms-apps", "tel",
                                                       "sms",        "mailto",    "geo"};

// Two forms of one injection. withCallback is filled in two passes: "%@" takes the callback id
// first, while "%%@" comes out of that pass as "%@" and takes the source in the second.
// withoutCallback has only the source to fill, so it needs one pass and a plain "%@".
struct Templates {
    const char* withCallback;
    const char* withoutCallback;
};

// For id InAppBrowser7 and source 2+2 the passes give
// _vlrMessageHandler('InAppBrowser7',JSON.stringify([eval("2+2")])); and the page posts "[4]". The
// array around the value keeps the answer valid JSON even for undefined, which becomes "[null]".
// The null second form makes injectDeferredObject run the source as it stands.
constexpr Templates kScriptCode = {"_vlrMessageHandler('%@',JSON.stringify([eval(%%@)]));",
                                   nullptr};
// The answer is posted from onload, so script hears back when the file has loaded and not when the
// element was added. The handler gets the id alone, as there is no value to return.
constexpr Templates kScriptFile = {
    "(function(d) { var c = d.createElement('script'); c.src = %%@; c.onload = function() { "
    "_vlrMessageHandler('%@'); }; d.body.appendChild(c); })(document)",
    "(function(d) { var c = d.createElement('script'); c.src = %@; d.body.appendChild(c); "
    "})(document)"};
constexpr Templates kStyleCode = {
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %%@; c.onload = function() "
    "{ _vlrMessageHandler('%@'); }; d.body.appendChild(c); })(document)",
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %@; d.body.appendChild(c); "
    "})(document)"};
constexpr Templates kStyleFile = {
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; "
    "c.href = %%@; c.onload = function() { _vlrMessageHandler('%@'); }; d.body.appendChild(c); "
    "})(document)",
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; "
    "c.href = %@; d.body.appendChild(c); })(document)"};

// One pass of the format: "%@" takes the argument, "%%" becomes "%".
std::string formatOnce(std::string_view format, std::string_view argument) {
    // The argument is not scanned again within the pass, so "width:50%" comes through unchanged.
    // With two passes that holds only for the argument filled last, which is why the id, free of
    // percent signs, goes in before the source. A '%' at the end of the format, or before any
    // other character, is copied as it is.
    std::string out;
    out.reserve(format.size() + argument.size());
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format[at] == '%' && at + 1 < format.size()) {
            if (format[at + 1] == '%') {
                out += '%';
                ++at;
                continue;
            }
            if (format[at + 1] == '@') {
                out += argument;
                ++at;
                continue;
            }
        }
        out += format[at];
    }
    return out;
}

// One value for the whole process, made on first use. It is returned by reference so that the
// setter and the getter below work on the same object.
std::chrono::milliseconds& presentationHoldValue() {
    static std::chrono::milliseconds hold{200};
    return hold;
}

// Schemes are compared in lower case, so "JavaScript:" and "TEL:" meet the same tests as their
// usual spellings.
std::string lowercaseScheme(const platform::URL& url) {
    return vlr_lowercase(url.scheme());
}

}  // namespace

// Defines the function that the injection wrappers call to post an id and its data to the
// vellora_iab handler. The guard leaves a handler already defined alone, so this can be run again
// ahead of each injection, as a newly loaded page starts without it.
const char* const VLRWKInAppBrowser::kBootstrapScript =
    "(function(w){if(!w._vlrMessageHandler) {w._vlrMessageHandler = "
    "function(id,d){w.webkit.messageHandlers.vellora_iab.postMessage({d:d, id:id});}}})(window)";

const VLRActionTable& VLRWKInAppBrowser::actionTable() const {
    using P = VLRWKInAppBrowser;
    // Built once and shared by all instances. The keys are the action names script uses; for the
    // overloaded show, the entry is the form that takes a command.
    static const auto table = VLRActionTable::of<P>({
        {"open", &P::open},
        {"close", &P::close},
        {"show", &P::show},
        {"hide", &P::hide},
        {"loadAfterBeforeload", &P::loadAfterBeforeload},
        {"injectScriptCode", &P::injectScriptCode},
        {"injectScriptFile", &P::injectScriptFile},
        {"injectStyleCode", &P::injectStyleCode},
        {"injectStyleFile", &P::injectStyleFile},
    });
    return table;
}

// Read when the block posted by show runs, so a change does not affect a timer already started.
void VLRWKInAppBrowser::setPresentationHold(std::chrono::milliseconds hold) {
    presentationHoldValue() = hold;
}

std::chrono::milliseconds VLRWKInAppBrowser::presentationHold() {
    return presentationHoldValue();
}

void VLRWKInAppBrowser::pluginInitialize() {
    beforeload_.clear();
    waitForBeforeload_ = false;
}

// Only asks the controller to close; the state kept here stays until browserExit clears it.
void VLRWKInAppBrowser::onReset() {
    if (inAppBrowserViewController) {
        inAppBrowserViewController->close();
    }
}

// ------------------------------------------------------------------ replies

void VLRWKInAppBrowser::replyDone(const VLRInvokedUrlCommand& command) {
    reply(command, VLRPluginResult::resultWithStatus(VLRCommandStatus::OK));
}

// Without a delegate or a callback id the event is dropped silently, which is the normal case
// after browserExit or when open came without a usable id. keepCallback leaves the id open for
// further events; browserExit passes false with the last one.
void VLRWKInAppBrowser::sendEvent(const Json& event, VLRCommandStatus status, bool keepCallback) {
    const auto delegate = commandDelegate();
    if (!delegate || !callbackId) {
        return;
    }
    VLRPluginResult result(status, event);
    result.setKeepCallback(keepCallback);
    delegate->sendPluginResult(result, *callbackId);
}

// Only logs and raises the event. The caller must still answer its own command or navigation
// decision.
void VLRWKInAppBrowser::refuseURL(const std::string& url) {
    Log::format("InAppBrowser: the URL \"{}\" is not opened.", url);
    sendEvent(
        {{"type", "loaderror"}, {"url", url}, {"code", kRefusedCode}, {"message", kRefusedMessage}},
        VLRCommandStatus::Error);
}

// Asked before a load is requested, through loadableURL, and again for each navigation the web
// view brings up for decision, so a link inside a page meets the same rule. Schemes such as "tel"
// pass here because decidePolicyForNavigationAction hands them to the system later.
bool VLRWKInAppBrowser::mayLoad(const platform::URL& url) {
    const std::string scheme = lowercaseScheme(url);
    if (scheme.empty() || scheme == "javascript") {
        return false;
    }
    if (scheme == "file") {
        // Files of the application's bundle and sandbox only, decided on the resolved path.
        const auto path = url.filePath();
        return !path.empty() && platform::SandboxAccess::current().mayRead(path);
    }
    return true;
}

// Relative text such as "help.html" is resolved against the page in the main web view, not the one
// in the in-app browser. If the main web view has no URL, relative text yields nothing, while
// absolute text still works.
std::optional<platform::URL> VLRWKInAppBrowser::loadableURL(const std::string& text) const {
    std::optional<platform::URL> base;
    if (const auto engine = webViewEngine()) {
        base = engine->URL();
    }
    const auto reference = platform::URL::URLWithWebString(text);
    if (!reference) {
        return std::nullopt;
    }
    std::optional<platform::URL> url = reference;
    if (reference->scheme().empty()) {
        url = base ? platform::URL::URLWithStringRelativeToURL(reference->absoluteString(), *base)
                   : std::nullopt;
    }
    if (!url || !mayLoad(*url)) {
        return std::nullopt;
    }
    return url;
}

// ------------------------------------------------------------------ actions

void VLRWKInAppBrowser::open(const VLRInvokedUrlCommand& command) {
    const Json url = command.argumentAtIndex(0, Json(), VLRArgumentClass::String);
    const std::string target =
        command.argumentAtIndex(1, "_self", VLRArgumentClass::String).get<std::string>();
    const std::string options =
        command.argumentAtIndex(2, "", VLRArgumentClass::String).get<std::string>();
    if (inAppBrowserViewController && inAppBrowserViewController->isExiting()) {
        // A browser still closing ends first: its exit belongs to the call that opened it.
        inAppBrowserViewController->finishExit();
    }
    // From here on events go to this call. The id is stored after finishExit because browserExit
    // sends "exit" to whatever callbackId holds and then clears it; stored earlier, the new id
    // could receive the old browser's exit and be lost.
    callbackId = command.callbackId();
    if (callbackId == "INVALID") {
        callbackId.reset();
    }
    // The null default given for the first argument is what marks a missing URL here.
    if (!url.is_string()) {
        VLRPluginResult result = VLRPluginResult::resultWithStatusMessageAsString(
            VLRCommandStatus::Error, "incorrect number of arguments");
        result.setKeepCallback(true);
        reply(command, result);
        return;
    }
    const std::string text = url.get<std::string>();
    const auto absolute = loadableURL(text);
    // The reply must keep the callback open, because loadstart, loadstop, exit and the other
    // events are sent later under the same id.
    VLRPluginResult result = VLRPluginResult::resultWithStatus(VLRCommandStatus::OK);
    result.setKeepCallback(true);
    // A refused URL still gets the OK reply first; the refusal itself follows as a loaderror event
    // on the callback just kept open.
    if (!absolute) {
        reply(command, result);
        refuseURL(text);
        return;
    }
    std::string chosen = target;
    // The store's host overrides the target script asked for, even "_self".
    if (isSystemUrl(*absolute)) {
        chosen = "_system";
    }
    // Just these two names are matched, exactly as spelled. Any other target, such as "_blank",
    // opens the in-app browser.
    if (chosen == "_self") {
        openInVelloraWebView(*absolute, options);
    } else if (chosen == "_system") {
        openInSystem(*absolute);
    } else {
        openInInAppBrowser(*absolute, options);
    }
    reply(command, result);
}

bool VLRWKInAppBrowser::isSystemUrl(const platform::URL& url) const {
    const auto host = url.host();
    return host && vlr_lowercase(*host) == kAppStoreHost;
}

void VLRWKInAppBrowser::openInVelloraWebView(const platform::URL& url, const std::string&) {
    // The main web view's navigation policy decides whether the page may go there.
    if (const auto engine = webViewEngine()) {
        engine->loadRequest(platform::URLRequest(url));
    }
}

// A URL that no application opened is offered inside this one as a notification. The handler holds
// its own copy of the URL, since it may run after the caller's reference has gone.
void VLRWKInAppBrowser::openInSystem(const platform::URL& url) {
    platform::Application::shared().openURL(url.absoluteString(), [url](bool opened) {
        if (!opened) {
            platform::NotificationCenter::defaultCenter().postNotification(
                {VLRPluginHandleOpenURLNotification, nullptr, url, {}});
        }
    });
}

// An open browser is reused: the options go into the controller's construction only when it is
// created, while the settings further down are applied at each open. They and the beforeload state
// have to be in place before navigateTo, whose navigation comes back to
// decidePolicyForNavigationAction.
void VLRWKInAppBrowser::openInInAppBrowser(const platform::URL& url, const std::string& options) {
    const auto browserOptions = VLRInAppBrowserOptions::parseOptions(options);
    const auto store = platform::WebsiteDataStore::defaultDataStore();
    if (browserOptions.cleardata()) {
        store->removeAllData([](bool removed) {
            if (removed) {
                Log::write(platform::LogLevel::Info, "Removed all WKWebView data");
            }
        });
    }
    if (browserOptions.clearcache()) {
        store->deleteAllCookies({});
    }
    if (browserOptions.clearsessioncache()) {
        store->deleteSessionCookies({});
    }

    if (!inAppBrowserViewController) {
        const auto delegate = commandDelegate();
        inAppBrowserViewController = VLRWKInAppBrowserViewController::initWithBrowserOptions(
            browserOptions, delegate ? delegate->settings() : Json::object());
        inAppBrowserViewController->setNavigationDelegate(
            std::static_pointer_cast<VLRWKInAppBrowser>(shared_from_this()));
        // Optional: the cast gives null when the application's view controller does not decide
        // orientations, and the browser then gets no such delegate.
        if (const auto orientation =
                std::dynamic_pointer_cast<VLRScreenOrientationDelegate>(viewController())) {
            inAppBrowserViewController->orientationDelegate = orientation;
        }
    }
    const auto& controller = inAppBrowserViewController;
    controller->showLocationBar(browserOptions.location());
    controller->showToolBar(browserOptions.toolbar(), browserOptions.toolbarposition());
    if (browserOptions.closebuttoncaption() || browserOptions.closebuttoncolor()) {
        // The index stays 0 unless lefttoright is set; then it is 1 with the navigation buttons
        // hidden and 4 with them shown.
        std::size_t index = 0;
        if (browserOptions.lefttoright()) {
            index = browserOptions.hidenavigationbuttons() ? 1 : 4;
        }
        controller->setCloseButtonTitle(browserOptions.closebuttoncaption(),
                                        browserOptions.closebuttoncolor(), index);
    }
    // Names are compared in lower case, so "PageSheet" equals "pagesheet". A missing or unknown
    // name falls back to full screen, and for the transition below to the vertical cover.
    const std::string presentation = vlr_lowercase(browserOptions.presentationstyle().value_or(""));
    controller->setModalPresentationStyle(
        presentation == "pagesheet"   ? VLRInAppBrowserPresentationStyle::PageSheet
        : presentation == "formsheet" ? VLRInAppBrowserPresentationStyle::FormSheet
                                      : VLRInAppBrowserPresentationStyle::FullScreen);
    const std::string transition = vlr_lowercase(browserOptions.transitionstyle().value_or(""));
    controller->setBrowserTransitionStyle(
        transition == "fliphorizontal"  ? VLRInAppBrowserTransitionStyle::FlipHorizontal
        : transition == "crossdissolve" ? VLRInAppBrowserTransitionStyle::CrossDissolve
                                        : VLRInAppBrowserTransitionStyle::CoverVertical);
    if (browserOptions.disallowoverscroll()) {
        controller->setWebViewBounces(false);
    }
    // The wait starts raised whenever the option is given, so that the very first navigation below
    // can already be put to script.
    beforeload_ = browserOptions.beforeload();
    waitForBeforeload_ = !beforeload_.empty();
    // A web view put on screen while its first navigation is being decided and its web
    // process set up makes that load start much later; it slides in once loading has
    // begun (or a moment later if it does not begin).
    holdPresentation_ = !browserOptions.hidden() && !shown_;
    controller->navigateTo(url);
    // A hidden browser loads without being presented. Its hold flag is false, so a later show from
    // script brings it up without waiting.
    if (!browserOptions.hidden()) {
        show(false);
    }
}

// This starts the closing but does not drop the controller; browserExit does that. A browser
// already closed counts as success for the caller.
void VLRWKInAppBrowser::close(const VLRInvokedUrlCommand& command) {
    if (!inAppBrowserViewController) {
        Log::write("IAB.close() called but it was already closed.");
    } else {
        inAppBrowserViewController->close();
    }
    replyDone(command);
}

void VLRWKInAppBrowser::show(const VLRInvokedUrlCommand& command) {
    show(false);
    replyDone(command);
}

// Works in two stages: a block on the main queue either presents at once or stores the
// presentation for presentHeld. shown_ is set before the block is queued, so a second call made in
// between does nothing.
void VLRWKInAppBrowser::show(bool withNoAnimate) {
    if (!inAppBrowserViewController) {
        Log::write("Tried to show IAB after it was closed.");
        return;
    }
    if (shown_ || inAppBrowserViewController->isExiting()) {
        // Presented already (or on its way): never a second time.
        return;
    }
    shown_ = true;
    auto navigation =
        std::make_shared<VLRInAppBrowserNavigationController>(inAppBrowserViewController);
    navigation->orientationDelegate = inAppBrowserViewController;
    navigationController_ = navigation;
    // The queued block and the timer hold the plug-in weakly: they must not keep it alive, and may
    // find it gone.
    std::weak_ptr<VLRPlugin> weakSelf = shared_from_this();
    const bool animated = !withNoAnimate;
    platform::MainQueue::post([weakSelf, navigation, animated] {
        const auto self = std::static_pointer_cast<VLRWKInAppBrowser>(weakSelf.lock());
        if (!self) {
            return;
        }
        auto present = [weakSelf, navigation, animated] {
            const auto presenting = std::static_pointer_cast<VLRWKInAppBrowser>(weakSelf.lock());
            // Things may have changed since this was queued. After a quick hide and show, for
            // example, navigationController_ holds the second controller, so the block carrying
            // the first gives up and only the second is presented.
            if (!presenting || !presenting->inAppBrowserViewController ||
                presenting->navigationController_ != navigation) {
                return;
            }
            const auto presenter = presenting->viewController();
            if (!presenter) {
                Log::write("InAppBrowser: no view controller to show the browser from.");
                return;
            }
            // Over whatever the application shows, in the application's own window.
            presenter->presentFromTopmostViewController(navigation, animated);
        };
        // Loading may have begun before this block ran. presentHeld then found nothing stored and
        // only lowered the flag, so the presentation has to happen here.
        if (!self->holdPresentation_) {
            present();
            return;
        }
        self->heldPresentation_ = std::move(present);
        // Covers a load that does not begin. With beforeload=yes, for example, the first
        // navigation is cancelled until script answers, so no start is reported meanwhile.
        // Whichever comes first, the start or this timer, presents the browser.
        platform::MainQueue::postDelayed(presentationHold(), [weakSelf] {
            if (const auto held = std::static_pointer_cast<VLRWKInAppBrowser>(weakSelf.lock())) {
                held->presentHeld();
            }
        });
    });
}

// Reached both from the start of a navigation and from the timer in show. The stored presentation
// is taken out before it runs, so the later of the two finds nothing to present.
void VLRWKInAppBrowser::presentHeld() {
    holdPresentation_ = false;
    if (auto present = std::exchange(heldPresentation_, nullptr)) {
        present();
    }
}

void VLRWKInAppBrowser::hide(const VLRInvokedUrlCommand& command) {
    if (!inAppBrowserViewController) {
        Log::write("Tried to hide IAB after it was closed.");
    } else if (shown_) {
        // Dropping the held presentation and the navigation controller also withdraws one that is
        // queued but not yet made. The browser's controller and its page stay, so show can bring
        // them back.
        shown_ = false;
        holdPresentation_ = false;
        heldPresentation_ = nullptr;
        auto navigation = std::move(navigationController_);
        navigationController_.reset();
        // The block owns the navigation controller until the dismissal is made. One that was not
        // yet presented has no presenter, and nothing is dismissed.
        platform::MainQueue::post([navigation] {
            if (const auto presenter = navigation->presentingViewController()) {
                presenter->dismissViewControllerAnimated(true);
            }
        });
    }
    replyDone(command);
}

// Script's answer to a beforeload event. Calling it without the feature is only logged, and the
// load still goes ahead. Whatever happens to the URL, the command itself is answered OK.
void VLRWKInAppBrowser::loadAfterBeforeload(const VLRInvokedUrlCommand& command) {
    if (beforeload_.empty()) {
        Log::write("unexpected loadAfterBeforeload called without feature beforeload=get|post");
    }
    const Json url = command.argumentAtIndex(0, Json(), VLRArgumentClass::String);
    if (!inAppBrowserViewController) {
        Log::write("Tried to invoke loadAfterBeforeload on IAB after it was closed.");
    } else if (!url.is_string()) {
        Log::write("loadAfterBeforeload called with nil argument, ignoring.");
    } else if (const auto absolute = loadableURL(url.get<std::string>())) {
        // Lowered before navigating, so that decidePolicyForNavigationAction lets this load
        // through instead of asking script again. A refused URL leaves the flag as it was.
        waitForBeforeload_ = false;
        inAppBrowserViewController->navigateTo(*absolute);
    } else {
        refuseURL(url.get<std::string>());
    }
    replyDone(command);
}

// ------------------------------------------------------------------ injection

void VLRWKInAppBrowser::injectScriptCode(const VLRInvokedUrlCommand& command) {
    injectDeferredObject(
        command.argumentAtIndex(0, "", VLRArgumentClass::String).get<std::string>(),
        kScriptCode.withCallback, command);
}

void VLRWKInAppBrowser::injectScriptFile(const VLRInvokedUrlCommand& command) {
    injectDeferredObject(
        command.argumentAtIndex(0, "", VLRArgumentClass::String).get<std::string>(),
        kScriptFile.withCallback, command);
}

void VLRWKInAppBrowser::injectStyleCode(const VLRInvokedUrlCommand& command) {
    injectDeferredObject(
        command.argumentAtIndex(0, "", VLRArgumentClass::String).get<std::string>(),
        kStyleCode.withCallback, command);
}

void VLRWKInAppBrowser::injectStyleFile(const VLRInvokedUrlCommand& command) {
    injectDeferredObject(
        command.argumentAtIndex(0, "", VLRArgumentClass::String).get<std::string>(),
        kStyleFile.withCallback, command);
}

// Fills the wrapper with the source, runs it, and arranges the answer by one of two routes: the
// page posts it to didReceiveScriptMessage, or the completion below sends it. pendingInjections_
// records the ids still expecting the first route.
void VLRWKInAppBrowser::injectDeferredObject(const std::string& source,
                                             const std::string& jsWrapper,
                                             const VLRInvokedUrlCommand& command) {
    if (!inAppBrowserViewController || !inAppBrowserViewController->webView()) {
        Log::write("Tried to inject into IAB after it was closed.");
        reply(command, VLRPluginResult::resultWithStatusMessageAsString(
                           VLRCommandStatus::Error, "the in-app browser is not open"));
        return;
    }
    // The source reaches the page as a JSON string literal, so no text of it can end the
    // literal and run as script of its own.
    std::string error;
    std::string literal;
    if (!platform::JsonSerialization::appendCompact(Json::array({source}), literal, error)) {
        reply(command,
              VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::Error, error));
        return;
    }
    // Takes the array's brackets off. The source a"b is written as ["a\"b"], which leaves "a\"b",
    // a complete literal with its quotes.
    literal = literal.substr(1, literal.size() - 2);

    // The wrapper is recognised by its text; one that matches none of the three is treated as
    // script code.
    const Templates* templates = jsWrapper == kScriptFile.withCallback  ? &kScriptFile
                                 : jsWrapper == kStyleCode.withCallback ? &kStyleCode
                                 : jsWrapper == kStyleFile.withCallback ? &kStyleFile
                                                                        : &kScriptCode;
    const auto id = command.callbackId();
    // The page's answer can only be taken for an id of the pattern; any other id is
    // answered here once the script has run.
    const bool answeredByPage = id && *id != "INVALID" && isValidCallbackId(*id);
    std::string script;
    if (answeredByPage) {
        script = formatOnce(formatOnce(jsWrapper, *id), literal);
        // Recorded before the script is started, because the page's message is accepted only for
        // an id found in this set.
        pendingInjections_.insert(*id);
    } else if (templates->withoutCallback == nullptr) {
        // Run bare, without eval or a handler call; its value is only logged by
        // evaluateJavaScript.
        script = source;
    } else {
        script = formatOnce(templates->withoutCallback, literal);
    }

    // Must come before the script, whose wrapper calls the function defined here.
    evaluateJavaScript(kBootstrapScript, {});
    std::weak_ptr<VLRPlugin> weakSelf = shared_from_this();
    // A copy, since the completion may run after the caller's command has gone.
    const VLRInvokedUrlCommand held = command;
    evaluateJavaScript(script, [weakSelf, held,
                                answeredByPage](const std::optional<std::string>& failure) {
        const auto self = std::static_pointer_cast<VLRWKInAppBrowser>(weakSelf.lock());
        if (!self) {
            return;
        }
        const auto& heldId = held.callbackId();
        // Whoever removes the id from the set sends the reply. If the page has already answered,
        // erase returns 0 and a failure reported afterwards does not produce a second reply.
        if (answeredByPage) {
            // A script that failed never posts its answer.
            if (failure && heldId && self->pendingInjections_.erase(*heldId) > 0) {
                self->reply(held, VLRPluginResult::resultWithStatusMessageAsString(
                                      VLRCommandStatus::Error, *failure));
            }
            return;
        }
        if (heldId && *heldId != "INVALID") {
            self->reply(held, failure ? VLRPluginResult::resultWithStatusMessageAsString(
                                            VLRCommandStatus::Error, *failure)
                                      : VLRPluginResult::resultWithStatus(VLRCommandStatus::OK));
        }
    });
}

// done may be empty. Without a web view it is called at once with an error, before this method
// returns, so a caller must have its state ready beforehand.
void VLRWKInAppBrowser::evaluateJavaScript(
    const std::string& script, std::function<void(const std::optional<std::string>&)> done) {
    const auto webView =
        inAppBrowserViewController ? inAppBrowserViewController->webView() : nullptr;
    if (!webView) {
        if (done) {
            done(std::string("the in-app browser is not open"));
        }
        return;
    }
    webView->evaluateJavaScript(
        script, [script, done = std::move(done)](const Json& result,
                                                 const std::optional<std::string>& error) {
            if (error) {
                Log::format("evaluateJavaScript error : {} : {}", *error, script);
            } else if (!result.is_null()) {
                Log::info("{}", platform::JsonSerialization::write(
                                    result, platform::JsonSerialization::WriteStyle::Compact)
                                    .text.value_or(""));
            }
            if (done) {
                done(error);
            }
        });
}

// The pattern is compiled on first use and kept. Should that fail, no id counts as valid, and
// injections are answered by their completion instead of by the page.
bool VLRWKInAppBrowser::isValidCallbackId(const std::string& id) {
    if (!callbackIdPattern_) {
        callbackIdPattern_ =
            platform::RegularExpression::regularExpressionWithPattern(kCallbackIdPattern);
    }
    return callbackIdPattern_ && callbackIdPattern_->matches(id);
}

// ------------------------------------------------------------------ page events

std::string VLRWKInAppBrowser::eventURL() const {
    if (!inAppBrowserViewController) {
        return "";
    }
    // The web view's own URL comes first; the controller's current URL stands in when the web view
    // has none, and an empty string when neither does.
    if (const auto webView = inAppBrowserViewController->webView()) {
        if (const auto url = webView->URL()) {
            return url->absoluteString();
        }
    }
    const auto& current = inAppBrowserViewController->currentURL;
    return current ? current->absoluteString() : "";
}

void VLRWKInAppBrowser::decidePolicyForNavigationAction(
    platform::WebView& webView, const platform::NavigationAction& action,
    platform::WebViewNavigationDelegate::DecisionHandler decisionHandler) {
    // Each path calls decisionHandler exactly once. The order of the tests matters: barred URLs go
    // first, so they reach neither script's beforeload nor another application, and loadstart is
    // sent only for a load about to be allowed.
    const platform::URL& url = action.request.url;
    // A frame whose address differs from the main document's is not top, and so raises neither
    // beforeload nor loadstart.
    const bool top = action.mainDocumentURL && url == *action.mainDocumentURL;
    if (!mayLoad(url)) {
        refuseURL(url.absoluteString());
        decisionHandler(false);
        return;
    }
    if (action.targetIsNewWindow) {
        // A new window opens in the browser itself; that load is decided on its own.
        webView.loadRequest(action.request);
        decisionHandler(false);
        return;
    }
    if (beforeload_ == "post") {
        Log::write(kPostMessage);
        sendEvent({{"type", "loaderror"},
                   {"url", url.absoluteString()},
                   {"code", "-1"},
                   {"message", kPostMessage}},
                  VLRCommandStatus::Error);
    }
    bool useBeforeload = false;
    if (top &&
        (beforeload_ == "yes" || (beforeload_ == "get" && action.request.httpMethod == "GET"))) {
        // First half of the exchange: script gets the URL and the load is cancelled. When script
        // calls loadAfterBeforeload, the flag is lowered and the navigation comes round again;
        // this block is then skipped, loadstart is sent and the page loads.
        if (waitForBeforeload_) {
            sendEvent({{"type", "beforeload"}, {"url", url.absoluteString()}},
                      VLRCommandStatus::OK);
            decisionHandler(false);
            return;
        }
        useBeforeload = true;
    }
    const std::string scheme = lowercaseScheme(url);
    // Comes after the beforeload step, so with beforeload=yes and the wait raised, a top-level
    // "tel" link is put to script before it can leave for another application.
    for (const char* system : kSystemSchemes) {
        if (scheme == system) {
            webView.stopLoading();
            openInSystem(url);
            decisionHandler(false);
            return;
        }
    }
    if (callbackId && top) {
        sendEvent({{"type", "loadstart"}, {"url", url.absoluteString()}}, VLRCommandStatus::OK);
    }
    // Raised again for the next navigation. Without this, one answer from script would let all
    // later top-level loads pass unasked.
    if (useBeforeload) {
        waitForBeforeload_ = true;
    }
    decisionHandler(true);
}

void VLRWKInAppBrowser::didStartProvisionalNavigation(platform::WebView&) {
    Log::write(platform::LogLevel::Info, "didStartProvisionalNavigation");
    // Loading has begun, so a presentation held by show can go ahead now; with none held, this
    // only lowers the flag.
    presentHeld();
}

void VLRWKInAppBrowser::didFinishNavigation(platform::WebView&) {
    sendEvent({{"type", "loadstop"}, {"url", eventURL()}}, VLRCommandStatus::OK);
}

void VLRWKInAppBrowser::didFailNavigation(platform::WebView&, const platform::WebViewError& error) {
    sendEvent({{"type", "loaderror"},
               {"url", eventURL()},
               {"code", error.code},
               {"message", error.localizedDescription}},
              VLRCommandStatus::Error);
}

// Tells two kinds of message apart by shape. An object with an id answers an injection and goes to
// that injection's callback; a string is the page's own message and goes to open's callback as an
// event. Other bodies are dropped.
void VLRWKInAppBrowser::didReceiveScriptMessage(const platform::ScriptMessage& message) {
    const Json& body = message.body;
    if (body.is_object()) {
        const auto id = body.find("id");
        if (id == body.end() || !id->is_string()) {
            return;
        }
        const std::string replyId = id->get<std::string>();
        // Only an injection still waiting hears the page: the page cannot answer
        // another call of the application under a made-up id.
        if (!isValidCallbackId(replyId) || pendingInjections_.erase(replyId) == 0) {
            return;
        }
        // Stands as the answer when the page sent no data, as a wrapper may that reports only that
        // loading finished.
        VLRPluginResult result =
            VLRPluginResult::resultWithStatusMessageAsArray(VLRCommandStatus::OK, Json::array());
        // The data is JSON text made by the wrapper: "[4]" becomes the array result [4]. Anything
        // that is not a string, does not parse or is not an array is answered with JSONError.
        if (const auto data = body.find("d"); data != body.end()) {
            std::optional<Json> parsed;
            if (data->is_string()) {
                parsed = platform::JsonSerialization::read(
                             data->get<std::string>(),
                             platform::JsonSerialization::ReadStyle::AllowFragments)
                             .value;
            }
            result =
                parsed && parsed->is_array()
                    ? VLRPluginResult::resultWithStatusMessageAsArray(VLRCommandStatus::OK, *parsed)
                    : VLRPluginResult::resultWithStatus(VLRCommandStatus::JSONError);
        }
        // Only the id was kept for a page-answered injection, not its command, so the result goes
        // straight to the delegate.
        if (const auto delegate = commandDelegate()) {
            delegate->sendPluginResult(result, replyId);
        }
        return;
    }
    if (!body.is_string() || !callbackId) {
        return;
    }
    // Fragments are allowed, so a bare number or quoted string counts as JSON as well as an object
    // or array.
    auto parsed = platform::JsonSerialization::read(
        body.get<std::string>(), platform::JsonSerialization::ReadStyle::AllowFragments);
    if (!parsed.value) {
        Log::info("InAppBrowser: a page message that is not JSON was dropped ({})", parsed.error);
        return;
    }
    sendEvent({{"type", "message"}, {"data", std::move(*parsed.value)}}, VLRCommandStatus::OK);
}

// The exit event goes first, while callbackId is still set, and closes the callback; clearing the
// id then silences any event that comes later.
void VLRWKInAppBrowser::browserExit() {
    if (callbackId) {
        sendEvent({{"type", "exit"}}, VLRCommandStatus::OK, false);
        callbackId.reset();
    }
    if (inAppBrowserViewController) {
        // The web view is taken down while the controller is still held here, before the reference
        // is released.
        inAppBrowserViewController->tearDownWebView();
    }
    inAppBrowserViewController.reset();
    // A presentation still queued by show compares its controller with this one and gives up once
    // it is gone.
    navigationController_.reset();
    shown_ = false;
    holdPresentation_ = false;
    heldPresentation_ = nullptr;
    // A page answer or script failure that arrives after this finds no id to remove and is
    // ignored.
    pendingInjections_.clear();
}

}  // namespace vellora
