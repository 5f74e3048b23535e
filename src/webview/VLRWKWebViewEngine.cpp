#include "webview/VLRWKWebViewEngine.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/ScriptMessage.h"
#include "platform/web/WebView.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginClasses.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRViewController.h"
#include "webview/KSTAssetHandler.h"
#include "webview/VLRBundleMedia.h"
#include "webview/VLRPageConsole.h"
#include "webview/VLRSchemeFileResponder.h"
#include "webview/VLRWKWebViewUIDelegate.h"

namespace vellora {

using platform::Log;
using platform::LogLevel;
namespace fs = std::filesystem;

namespace {

// The value under this key is the bare name of a snapshot folder, or empty text for the bundle's
// www; getStartPath turns it into a path.
constexpr char kServerBasePath[] = "serverBasePath";
constexpr char kLastBinaryVersionCode[] = "lastBinaryVersionCode";
constexpr char kLastBinaryVersionName[] = "lastBinaryVersionName";
// The two message names are used twice, to register the handlers and to tell messages apart in
// didReceiveScriptMessage, so both places must agree.
constexpr char kVelloraMessage[] = "vellora";
constexpr char kStopScrollMessage[] = "stopScroll";
constexpr char kDefaultScheme[] = "kestu";

// A missing or non-text entry becomes empty text, so isNewBinary has text to compare and store in
// either case.
std::string infoText(const char* key) {
    const Json value = platform::Bundle::mainBundle().objectForInfoDictionaryKey(key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A scheme of letters, digits, "+", "-" and "." that starts with a letter.
bool isSchemeName(std::string_view scheme) {
    // The emptiness test must come first, as front() needs a character. The casts matter because
    // the character functions are undefined for negative values. "my-app" passes; "1app" and
    // "my_app" do not.
    return !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme.front())) &&
           std::all_of(scheme.begin(), scheme.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                      c == '.';
           });
}

// The text of a script file of the web application; its absence and a failed read are
// told with the given lines.
std::optional<std::string> readScript(const fs::path& file, std::string_view missingLine,
                                      std::string_view unreadablePrefix) {
    // The error-code overload does not throw; a path that cannot be examined counts as missing.
    std::error_code error;
    if (!fs::exists(file, error)) {
        // Most applications ship neither script: not worth a warning.
        Log::write(LogLevel::Info, missingLine);
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    std::string text;
    if (stream) {
        // Buffer iterators do not set the stream's end-of-file state, so a complete read leaves
        // the stream good and an empty file gives empty text, not a failure.
        text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    // The file type is checked as well, since a folder of that name may open without an error.
    if (!stream || stream.bad() || !fs::is_regular_file(file, error)) {
        Log::write(
            fmt::format("{}{}", unreadablePrefix, std::strerror(errno != 0 ? errno : EISDIR)));
        return std::nullopt;
    }
    return text;
}

}  // namespace

const VLRActionTable& VLRWKWebViewEngine::actionTable() const {
    // Built on the first call and shared by all instances. The names on the left are the actions a
    // command can ask for.
    static const auto table = VLRActionTable::of<VLRWKWebViewEngine>({
        {"getServerBasePath", &VLRWKWebViewEngine::getServerBasePath},
        {"setServerBasePath", &VLRWKWebViewEngine::setServerBasePath},
        {"persistServerBasePath", &VLRWKWebViewEngine::persistServerBasePath},
    });
    return table;
}

// ------------------------------------------------------------------ building

void VLRWKWebViewEngine::pluginInitialize() {
    // Nothing can be built without the controller, as settings and scheme both go through it.
    const auto controller = viewController();
    if (!controller) {
        Log::write("VLRWKWebViewEngine: no view controller; the web view is not built.");
        return;
    }
    const Json settings = controller->settings();

    const std::string host = textSetting(settings, "Hostname").value_or("localhost");
    // Schemes compare without regard to case, so "MyApp" is used as "myapp".
    std::string scheme = vlr_lowercase(textSetting(settings, "iosScheme").value_or(""));
    // The web view keeps the schemes it serves itself, and a URL needs a real scheme name.
    if (!isSchemeName(scheme) || platform::WebView::handlesURLScheme(scheme)) {
        // Taken for a missing or malformed name and for one the web view handles itself, such as
        // "https" if it is among those.
        scheme = kDefaultScheme;
    }
    localServer_ = fmt::format("{}://{}", scheme, host);
    vlrIsFileScheme_ = false;
    assetsURL_ = localServer_;
    // The navigation filter and the scheme handler compare against this value, so it must be the
    // final scheme, after the fallback above.
    controller->setAppScheme(scheme);

    uiDelegate_ = std::make_shared<VLRWKWebViewUIDelegate>(bundleDisplayName());

    readBridgeAccess();
    // Everything from here to the creation of the view only fills this configuration; a handler or
    // script added to it afterwards would be too late for the view.
    auto configuration = createConfigurationFromSettings(settings);
    addMessageHandler(configuration, kVelloraMessage);
    addMessageHandler(configuration, kStopScrollMessage);
    VLRPageConsole::install(configuration);
    VLRBundleMedia::install(configuration);

    // Takes an optional so that a script whose file is missing, or that does not apply, is simply
    // left out.
    const auto addScript = [&configuration](std::optional<std::string> source) {
        if (source) {
            configuration.userScripts.push_back(
                {std::move(*source), platform::UserScriptInjectionTime::AtDocumentStart, true});
        }
    };
    Log::write(LogLevel::Info, "VLRWKWebViewEngine: trying to inject XHR polyfill");
    // Comes first in the list; it also defines window.WEBVIEW_SERVER_URL when the application
    // ships the file.
    addScript(wkPluginScript());
    addScript(configScript());
    if (velloraBoolSettingForKey(settings, "AutoInjectVellora", false)) {
        Log::write(LogLevel::Info, "VLRWKWebViewEngine: trying to inject XHR polyfill");
        addScript(autoVellorify());
    }
    if (!velloraBoolSettingForKey(settings, "ScrollEnabled", false)) {
        addScript(std::string(kNoScrollingScript));
    }
    // "AudioCanMix": audio here always mixes with other applications' sound.

    handler_ = std::make_shared<KSTAssetHandler>(getStartPath(), scheme);
    // The key must be the same scheme as in localServer_, or requests for the start page would
    // find no handler.
    configuration.urlSchemeHandlers[scheme] = handler_;

    // Takes over the frame of a view that is already there; without one the new view starts with
    // an empty frame.
    const platform::Rect frame = engineWebView_ ? engineWebView_->frame() : platform::Rect{};
    auto webView = platform::WebView::create(frame, configuration);
    // On failure the method stops before adoptWebView, so the engine's current view is not
    // replaced.
    if (!webView) {
        Log::write("VLRWKWebViewEngine: the web view could not be created.");
        return;
    }
    webView->setInspectable(true);
    Log::write(LogLevel::Info, "[DEBUG] WKWebView inspector habilitado con API pública");
    webView->setUIDelegate(uiDelegate_);
    if (const auto userAgent = textSetting(settings, "OverrideUserAgent")) {
        webView->setCustomUserAgent(*userAgent);
    }
    adoptWebView(webView);

    keyboardDisplayDoesNotRequireUserAction();
    if (velloraBoolSettingForKey(settings, "KeyboardAppearanceDark", false)) {
        setKeyboardAppearanceDark();
    }
    // Works on webKitView() and does nothing without one, so it has to follow adoptWebView.
    updateSettings(settings);
    observeForeground();
    Log::write(LogLevel::Info, "Using Kestu WKWebView");
}

platform::WebViewConfiguration VLRWKWebViewEngine::createConfigurationFromSettings(
    const Json& settings) const {
    platform::WebViewConfiguration configuration;
    // Set before the settings are looked at, so media may start without a user action even when
    // there are no settings.
    configuration.mediaTypesRequiringUserActionForPlayback = platform::MediaTypes::None;
    if (!settings.is_object()) {
        return configuration;
    }
    // "WKSuspendInBackground": the page's web process is not throttled in the background here.
    configuration.allowsInlineMediaPlayback =
        velloraBoolSettingForKey(settings, "AllowInlineMediaPlayback", true);
    configuration.suppressesIncrementalRendering =
        velloraBoolSettingForKey(settings, "SuppressesIncrementalRendering", false);
    configuration.allowsAirPlayForMediaPlayback =
        velloraBoolSettingForKey(settings, "MediaPlaybackAllowsAirPlay", true);
    applyUserAgentSettings(settings, configuration);
    return configuration;
}

void VLRWKWebViewEngine::updateSettings(const Json& settings) {
    // Can be called without a view; the settings are then not kept for later.
    const auto webView = webKitView();
    if (!webView) {
        return;
    }
    // "DisallowOverscroll" belongs to the presenter's scrolling, which never bounces;
    // "ScrollEnabled" is a script given to every page (kNoScrollingScript).
    webView->setMinimumFontSize(velloraFloatSettingForKey(settings, "MinimumFontSize", 0));
    webView->setAllowsLinkPreview(velloraBoolSettingForKey(settings, "AllowLinkPreview", false));
    webView->setAllowsBackForwardNavigationGestures(
        velloraBoolSettingForKey(settings, "AllowBackForwardNavigationGestures", false));
}

// ------------------------------------------------------------------ start folder

fs::path VLRWKWebViewEngine::bundleWww() const {
    return platform::Bundle::mainBundle().bundlePath() / "www";
}

fs::path VLRWKWebViewEngine::snapshotsFolder() {
    // Absolute, also for a sandbox home given relative to the working folder.
    std::error_code ignored;
    // The error overload does not throw; on failure it gives an empty path.
    return fs::absolute(platform::Sandbox::current().library() / kSnapshotsFolder, ignored);
}

// Turns a folder name into a path only when it is a single name, lies below the snapshots folder,
// exists, and holds a readable index.html. The first test that fails ends the search and explains
// itself in error, when the caller passed one. "a1" can succeed; "../a1" fails at the slash.
std::optional<fs::path> VLRWKWebViewEngine::snapshotFolder(std::string_view name,
                                                           std::string* error) {
    const auto refuse = [error](std::string text) -> std::optional<fs::path> {
        if (error != nullptr) {
            *error = std::move(text);
        }
        return std::nullopt;
    };
    // One folder name: nothing that could name another place.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        // The set of refused characters is given with its length of 2, because a plain literal
        // would end at the null character and leave only the slash.
        return refuse(fmt::format("\"{}\" is not the name of a snapshot folder", name));
    }
    const fs::path root = snapshotsFolder();
    const fs::path folder = root / name;
    // The second test refuses the snapshots folder itself, so the result is one snapshot and not
    // the folder of them all.
    if (!platform::SandboxAccess::isInside(folder, root) ||
        platform::SandboxAccess::isSameItem(folder, root)) {
        return refuse(
            fmt::format("the snapshot folder \"{}\" leads out of {}", name, root.string()));
    }
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored)) {
        return refuse(fmt::format("there is no snapshot folder \"{}\"", name));
    }
    // The index is resolved the way requests are, so one that links out of the snapshot counts as
    // missing.
    const auto index = VLRSchemeFileResponder::fileInside(folder, "/index.html");
    std::ifstream readable;
    if (index) {
        readable.open(*index, std::ios::binary);
    }
    // Opening the file is the proof that it can be read; the type test turns away a folder called
    // index.html.
    if (!index || !fs::is_regular_file(*index, ignored) || !readable) {
        return refuse(fmt::format("the snapshot folder \"{}\" has no readable index.html", name));
    }
    return folder;
}

bool VLRWKWebViewEngine::isDeployDisabled() const {
    const auto controller = viewController();
    // Without a controller the answer is false, so snapshots stay allowed.
    return controller && velloraDirectBoolSettingForKey(controller->settings(), "DisableDeploy");
}

// More than a question: when either build version differs from the stored one, it stores the new
// pair and forgets the snapshot. Stored "41" against a running "42" gives true once; the next call
// gives false. A first launch has nothing stored and also gives true.
bool VLRWKWebViewEngine::isNewBinary() {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const std::string code = infoText("CFBundleVersion");
    const std::string name = infoText("CFBundleShortVersionString");
    if (defaults.objectForKey(kLastBinaryVersionCode) == Json(code) &&
        defaults.objectForKey(kLastBinaryVersionName) == Json(name)) {
        return false;
    }
    defaults.setObjectForKey(code, kLastBinaryVersionCode);
    defaults.setObjectForKey(name, kLastBinaryVersionName);
    // Clears the snapshot name together with storing the versions; otherwise the next launch would
    // see a known build and go back to the old snapshot.
    defaults.setObjectForKey("", kServerBasePath);
    // A failed write is only logged; this launch still counts as a new build.
    if (!defaults.synchronize()) {
        Log::write("VLRWKWebViewEngine: the build versions could not be stored.");
    }
    return true;
}

fs::path VLRWKWebViewEngine::getStartPath() {
    fs::path folder = bundleWww();
    // Read before isNewBinary can clear the entry, so this copy may hold an outdated name; the
    // condition below keeps it from being used.
    const Json stored =
        platform::UserDefaults::standardUserDefaults().objectForKey(kServerBasePath);
    // The order has an effect: with snapshots disabled isNewBinary is not called, so it stores and
    // clears nothing. The text test must stand before get_ref, which throws for a value of another
    // type.
    if (!isDeployDisabled() && !isNewBinary() && stored.is_string() &&
        !stored.get_ref<const std::string&>().empty()) {
        std::string error;
        // The name is checked anew at each start, as the folder may have vanished or lost its
        // index since it was stored.
        if (const auto snapshot = snapshotFolder(stored.get_ref<const std::string&>(), &error)) {
            folder = *snapshot;
        } else {
            // An application must never start blank because of a bad snapshot.
            Log::format("VLRWKWebViewEngine: {}; serving the bundle's www folder instead.", error);
        }
    }
    // Keeps basePath_ equal to the folder the caller gives the asset handler; the page commands
    // report and persist this member.
    basePath_ = folder;
    return folder;
}

// ------------------------------------------------------------------ switching folders

void VLRWKWebViewEngine::getServerBasePath(const VLRInvokedUrlCommand& command) {
    if (const auto delegate = commandDelegate()) {
        // The page gets the full path here, while setServerBasePath takes a bare folder name.
        delegate->sendPluginResult(VLRPluginResult::resultWithStatusMessageAsString(
                                       VLRCommandStatus::OK, basePath_.string()),
                                   command.callbackId().value_or(""));
    }
}

void VLRWKWebViewEngine::setServerBasePath(const VLRInvokedUrlCommand& command) {
    const Json name = command.argumentAtIndex(0);
    // This text is for an argument that is no string; for a string snapshotFolder writes its own
    // reason over it.
    std::string error = "the snapshot folder name must be text";
    const auto folder = name.is_string()
                            ? snapshotFolder(name.get_ref<const std::string&>(), &error)
                            : std::nullopt;
    const auto delegate = commandDelegate();
    // Everything is checked before the first change, so a refused name leaves folder, handler and
    // page as they were.
    if (!folder) {
        Log::format("VLRWKWebViewEngine: {}; the served folder stays {}.", error,
                    basePath_.string());
        if (delegate) {
            delegate->sendPluginResult(
                VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::Error, error),
                command.callbackId().value_or(""));
        }
        return;
    }
    basePath_ = *folder;
    // basePath_ and the handler change together, or the reported folder would differ from the
    // served one. The handler is null when the web view was never built.
    if (handler_) {
        handler_->setAssetPath(*folder);
    }
    // Answered before the load below, which replaces the page that is waiting for the result.
    if (delegate) {
        delegate->sendPluginResult(VLRPluginResult::resultWithStatus(VLRCommandStatus::OK),
                                   command.callbackId().value_or(""));
    }
    const auto webView = webKitView();
    const auto root = platform::URL::URLWithString(localServer_);
    if (webView && root) {
        // Loads the server's root, whose address is the same for every folder, so the page
        // restarts with the new folder's files. The choice lasts for this run unless
        // persistServerBasePath is called.
        webView->loadRequest(platform::URLRequest(*root));
    }
}

void VLRWKWebViewEngine::persistServerBasePath(const VLRInvokedUrlCommand& command) {
    // The bundle is what serves without a stored name.
    const std::string name = platform::SandboxAccess::isSameItem(basePath_, bundleWww())
                                 ? ""
                                 : basePath_.filename().string();
    // Only the last part of the path is stored, since getStartPath puts the snapshots folder in
    // front again: a basePath_ ending in "/a1" is stored as "a1".
    const bool stored =
        platform::UserDefaults::standardUserDefaults().setObjectForKeyAndSynchronize(
            name, kServerBasePath);
    if (const auto delegate = commandDelegate()) {
        delegate->sendPluginResult(
            stored ? VLRPluginResult::resultWithStatus(VLRCommandStatus::OK)
                   : VLRPluginResult::resultWithStatusMessageAsString(
                         VLRCommandStatus::Error, "the served folder could not be stored"),
            command.callbackId().value_or(""));
    }
}

// ------------------------------------------------------------------ scripts

std::optional<std::string> VLRWKWebViewEngine::wkPluginScript() const {
    auto script =
        readScript(bundleWww() / "wk-plugin.js", "VLRWKWebViewEngine: WK plugin was not found",
                   "VLRWKWebViewEngine: WK plugin can not be loaded: ");
    // Without the file nothing is injected, so window.WEBVIEW_SERVER_URL is not defined by this
    // script either.
    if (script) {
        // On its own line: the file may end in a line comment.
        *script += fmt::format("\nwindow.WEBVIEW_SERVER_URL = {};", scriptLiteral(localServer_));
    }
    return script;
}

std::optional<std::string> VLRWKWebViewEngine::configScript() const {
    // The page learns of the keyboard plug-in only when its class is part of the application.
    if (!VLRPluginClasses::exists("VLRKestuKeyboard")) {
        return std::nullopt;
    }
    const auto controller = viewController();
    // Resizing is the default, both for a missing setting and for a missing controller.
    const bool resizes =
        !controller || velloraBoolSettingForKey(controller->settings(), "KeyboardResize", true);
    return fmt::format(
        "window.Kestu = window.Kestu || {{}};window.Kestu.keyboardPlugin=true;window.Kestu."
        "keyboardResizes={}",
        resizes ? "true" : "false");
}

std::optional<std::string> VLRWKWebViewEngine::autoVellorify() const {
    auto script =
        readScript(bundleWww() / "vellora.js", "VLRWKWebViewEngine: vellora.js WAS NOT FOUND",
                   "VLRWKWebViewEngine: vellora.js can not be loaded: ");
    if (!script) {
        return std::nullopt;
    }
    Log::write(LogLevel::Info, "VLRWKWebViewEngine: auto injecting vellora");
    // The library sits at the root of the served folder, so its plug-in files are found
    // under the server's root whichever folder is served.
    constexpr std::string_view kFind = "var pathPrefix = findVelloraPath();";
    const std::string replacement =
        fmt::format("var pathPrefix = {};", scriptLiteral(localServer_ + "/"));
    // The search goes on behind the inserted text, so it would end even if the replacement
    // contained the searched line. A library without that exact line is injected unchanged.
    for (auto at = script->find(kFind); at != std::string::npos;
         at = script->find(kFind, at + replacement.size())) {
        script->replace(at, kFind.size(), replacement);
    }
    return script;
}

// ------------------------------------------------------------------ page side

void VLRWKWebViewEngine::didReceiveScriptMessage(platform::WebView&,
                                                 const platform::ScriptMessage& message) {
    // Messages of any other name are ignored.
    if (message.name == kStopScrollMessage) {
        handleStopScroll();
    } else if (message.name == kVelloraMessage) {
        handleVelloraMessage(message);
    }
}

void VLRWKWebViewEngine::handleVelloraMessage(const platform::ScriptMessage& message) {
    if (const auto webView = webKitView()) {
        // The class name in front is essential: an unqualified call would pick the override above
        // and recurse without end.
        VLRWebViewEngine::didReceiveScriptMessage(*webView, message);
    }
}

void VLRWKWebViewEngine::handleStopScroll() {
    Log::write(LogLevel::Info, "VLRWKWebViewEngine: handleStopScroll");
    // The native scroll is ended first; then the page's script is told, so it can act on a view at
    // rest.
    recursiveStopScroll(engineWebView_);
    evaluateJavaScript("window.KestuStopScroll.fire()", nullptr);
}

void VLRWKWebViewEngine::recursiveStopScroll(const std::shared_ptr<platform::View>& view) {
    if (!view) {
        return;
    }
    // Disabled scroll views are passed over because the off-and-on below would leave them enabled.
    // Hidden ones are skipped too, but their subviews are still visited.
    if (auto* scrollView = dynamic_cast<platform::ScrollView*>(view.get());
        scrollView != nullptr && scrollView->isScrollEnabled() && !scrollView->isHidden()) {
        // Switching scrolling off and on ends a scroll in progress.
        scrollView->setScrollEnabled(false);
        scrollView->setScrollEnabled(true);
    }
    // A copy: nothing here changes the hierarchy, but a listener might.
    const auto subviews = view->subviews();
    for (const auto& subview : subviews) {
        recursiveStopScroll(subview);
    }
}

void VLRWKWebViewEngine::setKeyboardAppearanceDark() {
    platform::Keyboard::shared().setAppearance(platform::KeyboardAppearance::Dark);
}

void VLRWKWebViewEngine::keyboardWillHide(platform::ScrollView& scrollView) {
    // Pulls the content back when it is scrolled further than it can go. With a content height of
    // 1000, no insets and bounds of 600 the limit is 400, so an offset of 500 becomes 400. Content
    // shorter than the view would give a negative limit, which is raised to 0. The horizontal
    // offset is kept.
    const platform::EdgeInsets inset = scrollView.contentInset();
    const double limit = std::max(0.0, scrollView.contentSize().height + inset.top + inset.bottom -
                                           scrollView.bounds().size.height);
    const platform::Point offset = scrollView.contentOffset();
    if (offset.y > limit) {
        scrollView.setContentOffset({offset.x, limit});
    }
}

// ------------------------------------------------------------------ loading and policy

std::string VLRWKWebViewEngine::startPageURLText(const std::string&) const {
    // The server's root, which the handler answers with the served folder's index page.
    return localServer_;
}

bool VLRWKWebViewEngine::openWithSystem(const platform::URL& url) {
    static constexpr std::array<std::string_view, 5> kSystemSchemes = {"tel", "mailto", "facetime",
                                                                       "sms", "maps"};
    // Lower case makes "TEL:" match "tel".
    const std::string scheme = vlr_lowercase(url.scheme());
    // A scheme outside the list returns false with nothing opened, which leaves the decision to
    // the caller; true means the URL was passed to the system.
    if (std::find(kSystemSchemes.begin(), kSystemSchemes.end(), scheme) == kSystemSchemes.end()) {
        return false;
    }
    platform::Application::shared().openURL(url.absoluteString());
    return true;
}

}  // namespace vellora
