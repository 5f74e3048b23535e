#include "webview/VLRWebViewEngine.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <type_traits>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRCommandQueue.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRJSON.h"
#include "shell/VLRLargeResults.h"
#include "shell/VLRNavigationVeto.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRViewController.h"
#include "webview/VLRBridgeWorld.h"
#include "webview/VLRBundleMedia.h"
#include "webview/VLRPageConsole.h"
#include "webview/VLRSchemeFileResponder.h"
#include "webview/VLRWebViewUIDelegate.h"
#include "webview/VLRWebViewWeakScriptMessageHandler.h"

#if __has_include("webview/VLRURLSchemeHandler.h")
#include "webview/VLRURLSchemeHandler.h"
// Defined when the handler's header is present, so a build without that header still compiles and
// bundleSchemeHandler() answers null.
#define VLR_HAS_URL_SCHEME_HANDLER 1
#endif

namespace vellora {

// The keys are matched by their text in updateWithInfo(), and each one expects its own exact value
// type in the std::any. The extern declarations in the header give these const arrays external
// linkage; without them each array would be private to its source file.
const char kVLRWebViewEngineScriptMessageHandlers[] = "kVLRWebViewEngineScriptMessageHandlers";
const char kVLRWebViewEngineWKNavigationDelegate[] = "kVLRWebViewEngineWKNavigationDelegate";
const char kVLRWebViewEngineWKUIDelegate[] = "kVLRWebViewEngineWKUIDelegate";
const char kVLRWebViewEngineWebViewPreferences[] = "kVLRWebViewEngineWebViewPreferences";

using platform::Log;
using platform::URLRequest;

namespace {

// The name under which the page's commands arrive. addMessageHandler() treats it specially and
// didReceiveScriptMessage() ignores messages that carry another name.
constexpr char kMessageHandlerName[] = "vellora";

// The bundle's scheme handler, made the way its class is constructed; null when this
// build has none.
template <typename Handler>
std::shared_ptr<platform::URLSchemeHandler> makeSchemeHandler(
    const std::shared_ptr<VLRViewController>& viewController) {
    // The branches depend on the template parameter, so the ones not chosen are discarded and
    // never compiled for this Handler. In a plain function each make_shared call would have to
    // compile whatever constructor the class has.
    if constexpr (!std::is_base_of_v<platform::URLSchemeHandler, Handler>) {
        return nullptr;
    } else if constexpr (std::is_constructible_v<Handler, std::shared_ptr<VLRViewController>>) {
        return std::make_shared<Handler>(viewController);
    } else if constexpr (std::is_constructible_v<Handler, std::weak_ptr<VLRViewController>>) {
        return std::make_shared<Handler>(std::weak_ptr<VLRViewController>(viewController));
    } else {
        return nullptr;
    }
}

// Null is a normal answer here: pluginInitialize() then logs that pages under the custom scheme
// will not load and still builds the web view.
std::shared_ptr<platform::URLSchemeHandler> bundleSchemeHandler(
    const std::shared_ptr<VLRViewController>& viewController) {
#ifdef VLR_HAS_URL_SCHEME_HANDLER
    return makeSchemeHandler<VLRURLSchemeHandler>(viewController);
#else
    (void)viewController;
    return nullptr;
#endif
}

// Goes through View first because a void pointer keeps the address of the type it was cast from,
// and a base class may sit at another address than the whole object. An observer that filters on
// the sender has to compare with the View address too.
const void* identity(platform::WebView& webView) {
    return static_cast<const void*>(static_cast<platform::View*>(&webView));
}

// A page whose error page cannot load either, or whose web process keeps ending, would
// otherwise be reloaded for ever.
constexpr int kErrorPageAttempts = 3;
constexpr std::size_t kCrashReloads = 3;
constexpr auto kCrashWindow = std::chrono::seconds(60);

// The path relative to the folder when the file lies inside it (both resolved).
std::optional<std::filesystem::path> relativeInside(const std::filesystem::path& file,
                                                    const std::filesystem::path& folder) {
    // The error_code overloads report a failure instead of throwing. A path that cannot be
    // resolved counts as lying outside the folder.
    std::error_code error;
    // Resolves symbolic links and dot-dot parts, and accepts a path whose last parts do not exist.
    // Without this step /a/www/../x would pass as a file inside /a/www, although it is /a/x.
    const auto resolvedFile = std::filesystem::weakly_canonical(file, error);
    if (error) {
        return std::nullopt;
    }
    const auto resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return std::nullopt;
    }
    const auto mismatch = std::mismatch(resolvedFolder.begin(), resolvedFolder.end(),
                                        resolvedFile.begin(), resolvedFile.end());
    // The first test fails a file that leaves the folder's path early. The second refuses the
    // folder itself, which would give an empty relative path.
    if (mismatch.first != resolvedFolder.end() || mismatch.second == resolvedFile.end()) {
        return std::nullopt;
    }
    std::filesystem::path relative;
    for (auto it = mismatch.second; it != resolvedFile.end(); ++it) {
        relative /= *it;
    }
    return relative;
}

}  // namespace

VLRWebViewEngine::~VLRWebViewEngine() = default;

// Maps the action name in a page's command to the method that runs it. The table is built on the
// first call and shared by all instances, so it must not hold anything that belongs to one engine.
const VLRActionTable& VLRWebViewEngine::actionTable() const {
    static const auto table = VLRActionTable::of<VLRWebViewEngine>({
        {"allowsBackForwardNavigationGestures",
         &VLRWebViewEngine::allowsBackForwardNavigationGestures},
    });
    return table;
}

// Null when no view is held or when the held view is not a platform web view. Callers test the
// result before they use it.
std::shared_ptr<platform::WebView> VLRWebViewEngine::webKitView() const {
    return std::dynamic_pointer_cast<platform::WebView>(engineWebView_);
}

// ------------------------------------------------------------------ building

bool VLRWebViewEngine::initWithFrame(const platform::Rect& frame) {
    // A bare web view: it proves one can be made here and holds the frame until
    // pluginInitialize() builds the real one from the preferences.
    auto placeholder = platform::WebView::create(frame, platform::WebViewConfiguration{});
    if (!placeholder) {
        return false;
    }
    engineWebView_ = std::move(placeholder);
    return true;
}

void VLRWebViewEngine::pluginInitialize() {
    const auto controller = viewController();
    if (!controller) {
        Log::write("VLRWebViewEngine: no view controller; the web view is not built.");
        return;
    }
    const Json settings = controller->settings();

    // Scheme. The web view registers schemes in lower case and URLs carry them so.
    auto scheme = textSetting(settings, "scheme");
    if (scheme) {
        scheme = vlr_lowercase(*scheme);
    }
    vlrIsFileScheme_ = !scheme || *scheme == "file";
    std::optional<std::string> appScheme;
    if (!vlrIsFileScheme_) {
        // A scheme the web view serves itself cannot be taken over.
        appScheme = platform::WebView::handlesURLScheme(*scheme) ? "app" : *scheme;
        controller->setAppScheme(appScheme);
        const std::string host = textSetting(settings, "hostname").value_or("localhost");
        assetsURL_ = fmt::format("{}://{}", *appScheme, host);
    } else {
        assetsURL_.reset();
    }

    // Dialogs and pop-ups.
    uiDelegate_ = std::make_shared<VLRWebViewUIDelegate>(
        bundleDisplayName(), velloraBoolSettingForKey(settings, "AllowNewWindows", false));

    readBridgeAccess();
    auto configuration = createConfigurationFromSettings(settings);
    addMessageHandler(configuration, kMessageHandlerName);
    VLRPageConsole::install(configuration);
    if (assetsURL_) {
        // A string literal whatever the host name holds.
        configuration.userScripts.push_back(
            {fmt::format("window.VLR_ASSETS_URL = {};", scriptLiteral(*assetsURL_)),
             platform::UserScriptInjectionTime::AtDocumentStart, true});
        VLRBundleMedia::install(configuration);
    }

    // Large results reach a page of the application's scheme by fetch from it.
    VLRLargeResults::shared().setOrigin(appScheme ? assetsURL_ : std::nullopt);
    schemeHandler_.reset();
    if (appScheme) {
        schemeHandler_ = bundleSchemeHandler(controller);
        if (schemeHandler_) {
            configuration.urlSchemeHandlers[*appScheme] = schemeHandler_;
        } else {
            VLRLargeResults::shared().setOrigin(std::nullopt);
            Log::format(
                "VLRWebViewEngine: no handler serves the scheme \"{}\" in this build; pages "
                "under {} will not load.",
                *appScheme, *assetsURL_);
        }
    }

    const platform::Rect frame = engineWebView_ ? engineWebView_->frame() : platform::Rect{};
    auto webView = platform::WebView::create(frame, configuration);
    if (!webView) {
        Log::write("VLRWebViewEngine: the web view could not be created.");
        return;
    }
    webView->setUIDelegate(uiDelegate_);
    webView->setInspectable(velloraBoolSettingForKey(settings, "InspectableWebview", false));
    if (const auto userAgent = textSetting(settings, "OverrideUserAgent")) {
        webView->setCustomUserAgent(*userAgent);
    }
    adoptWebView(webView);
    updateSettings(settings);
    observeForeground();
    Log::write(platform::LogLevel::Info, "Using WKWebView");
}

// A value of another type counts as absent: a number stored under "hostname", for example, leads
// to the "localhost" default in pluginInitialize().
std::optional<std::string> VLRWebViewEngine::textSetting(const Json& settings,
                                                         std::string_view key) {
    const Json value = velloraSettingForKey(settings, key);
    return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
}

// The override wins when both settings are present, and the appended text is then ignored.
void VLRWebViewEngine::applyUserAgentSettings(const Json& settings,
                                              platform::WebViewConfiguration& configuration) {
    const auto overrideUserAgent = textSetting(settings, "OverrideUserAgent");
    const auto appendUserAgent = textSetting(settings, "AppendUserAgent");
    if (overrideUserAgent) {
        configuration.customUserAgent = overrideUserAgent;
    } else if (appendUserAgent) {
        // The web view appends it to its default user agent after a space.
        configuration.applicationNameForUserAgent = appendUserAgent;
    }
}

// JSON string syntax supplies the surrounding quotes and escapes, so a"b becomes "a\"b" and cannot
// end the literal early. The replace handler puts the Unicode replacement character in place of
// invalid UTF-8, where the default handler would throw.
std::string VLRWebViewEngine::scriptLiteral(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Gives an empty string when the key is missing or is not text; the UI delegate receives that as
// its title.
std::string VLRWebViewEngine::bundleDisplayName() {
    const Json displayName =
        platform::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
    return displayName.is_string() ? displayName.get<std::string>() : std::string();
}

void VLRWebViewEngine::addMessageHandler(platform::WebViewConfiguration& configuration,
                                         const std::string& name) {
    auto self = std::static_pointer_cast<platform::ScriptMessageHandler>(
        std::static_pointer_cast<VLRWebViewEngine>(shared_from_this()));
    configuration.scriptMessageHandlers[name] =
        std::make_shared<VLRWebViewWeakScriptMessageHandler>(
            std::weak_ptr<platform::ScriptMessageHandler>(self));
    if (name != kMessageHandlerName) {
        return;
    }
    // A command's first result goes back as the reply to its message: no script to
    // evaluate. Pages that do not await the reply get every result as script.
    configuration.replyingScriptMessageHandlers.insert(name);
    VLRBridgeWorld::install(configuration, name);
    if (auto handler =
            std::dynamic_pointer_cast<platform::ScriptMessageHandler>(viewController())) {
        configuration.scriptMessageHandlers[name] = std::move(handler);
    }
}

void VLRWebViewEngine::readBridgeAccess() {
    bridgeAccess_ = VLRBridgeAccess();
    bridgeAccess_.setOwnPages(assetsURL_, platform::Bundle::mainBundle().bundlePath());
    if (const auto controller = viewController()) {
        controller->parseSettingsWithParser(bridgeAccess_);
    }
    bridgeAccess_.logOptedInOrigins();
}

std::optional<VLRBridgeGrant> VLRWebViewEngine::bridgeGrantForCurrentDocument() const {
    const auto webView = webKitView();
    return webView ? bridgeAccess_.grantFor(webView->documentURL()) : std::nullopt;
}

// The new view is stored before the delegates are set, and the engine gives up its share of the
// view it held until now. The UI delegate changes only when the controller takes that role, so one
// set earlier by the caller stays otherwise; a navigation delegate is set in either case.
void VLRWebViewEngine::adoptWebView(const std::shared_ptr<platform::WebView>& webView) {
    engineWebView_ = webView;
    const auto controller = viewController();
    if (auto delegate = std::dynamic_pointer_cast<platform::WebViewUIDelegate>(controller)) {
        webView->setUIDelegate(delegate);
    }
    if (auto delegate =
            std::dynamic_pointer_cast<platform::WebViewNavigationDelegate>(controller)) {
        webView->setNavigationDelegate(delegate);
    } else {
        webView->setNavigationDelegate(
            std::static_pointer_cast<platform::WebViewNavigationDelegate>(
                std::static_pointer_cast<VLRWebViewEngine>(shared_from_this())));
    }
}

// Both the owner and the captured pointer are weak, so the registration does not keep the engine
// alive. The lock in the callback holds it for the length of the call and turns a late
// notification into nothing.
void VLRWebViewEngine::observeForeground() {
    Log::write(platform::LogLevel::Info,
               fmt::format("{} will reload WKWebView if required on resume", engineName()));
    auto self = std::static_pointer_cast<VLRWebViewEngine>(shared_from_this());
    const std::weak_ptr<const void> owner = self;
    platform::NotificationCenter::defaultCenter().addObserver(
        owner, platform::UIApplicationWillEnterForegroundNotification, nullptr,
        [weakSelf = std::weak_ptr<VLRWebViewEngine>(self)](const platform::Notification&) {
            if (auto engine = weakSelf.lock()) {
                engine->onAppWillEnterForeground();
            }
        });
}

// Settings that are not an object give the platform's default configuration, without the fallbacks
// applied further down.
platform::WebViewConfiguration VLRWebViewEngine::createConfigurationFromSettings(
    const Json& settings) const {
    platform::WebViewConfiguration configuration;
    if (!settings.is_object()) {
        return configuration;
    }
    configuration.allowsInlineMediaPlayback =
        velloraBoolSettingForKey(settings, "AllowInlineMediaPlayback", false);

    // The names are matched exactly, case included: "Audio" matches none of them and ends in the
    // last branch with all types. A missing setting is an empty optional, which equals no text and
    // ends there too.
    const auto mediaTypes = textSetting(settings, "MediaTypesRequiringUserActionForPlayback");
    if (mediaTypes == "none") {
        configuration.mediaTypesRequiringUserActionForPlayback = platform::MediaTypes::None;
    } else if (mediaTypes == "audio") {
        configuration.mediaTypesRequiringUserActionForPlayback = platform::MediaTypes::Audio;
    } else if (mediaTypes == "video") {
        configuration.mediaTypesRequiringUserActionForPlayback = platform::MediaTypes::Video;
    } else if (mediaTypes == "all") {
        configuration.mediaTypesRequiringUserActionForPlayback = platform::MediaTypes::All;
    } else {
        // Without the preference this is the usual default, told like the other defaults;
        // a value that names no media type is worth a warning.
        const bool absent =
            velloraSettingForKey(settings, "MediaTypesRequiringUserActionForPlayback").is_null();
        Log::write(absent ? platform::LogLevel::Info : platform::LogLevel::Warning,
                   "Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to "
                   "default value of \"all\" types.");
        configuration.mediaTypesRequiringUserActionForPlayback = platform::MediaTypes::All;
    }

    configuration.suppressesIncrementalRendering =
        velloraBoolSettingForKey(settings, "SuppressesIncrementalRendering", false);
    // Two keys control the same switch, and "AllowsAirPlayForMediaPlayback" wins whenever it is
    // present. With "MediaPlaybackAllowsAirPlay" false and the other true the result is true; with
    // neither it is true as well.
    bool airPlay = velloraBoolSettingForKey(settings, "MediaPlaybackAllowsAirPlay", true);
    if (!velloraSettingForKey(settings, "AllowsAirPlayForMediaPlayback").is_null()) {
        airPlay = velloraBoolSettingForKey(settings, "AllowsAirPlayForMediaPlayback", true);
    }
    configuration.allowsAirPlayForMediaPlayback = airPlay;

    applyUserAgentSettings(settings, configuration);
    // "PreferredContentMode" has no counterpart here: the engine always renders the
    // page as it asks.
    return configuration;
}

// Applies the settings that can change on a live view, so it also serves updateWithInfo(). A key
// missing from the settings puts its default back: an object holding just "MinimumFontSize" also
// turns the swipe gestures off and link previews on.
void VLRWebViewEngine::updateSettings(const Json& settings) {
    const auto webView = webKitView();
    if (!webView) {
        return;
    }
    webView->setMinimumFontSize(velloraFloatSettingForKey(settings, "MinimumFontSize", 0));
    // "DisallowOverscroll" and "WKWebViewDecelerationSpeed" are read by the presenter's
    // scrolling, which does not bounce and has one deceleration rate: nothing to switch.
    webView->setAllowsBackForwardNavigationGestures(
        velloraBoolSettingForKey(settings, "AllowBackForwardNavigationGestures", false));
    webView->setAllowsLinkPreview(
        velloraBoolSettingForKey(settings, "Allow3DTouchLinkPreview", true));
}

// The pointer form of any_cast gives null for a wrong type instead of throwing, so such an entry
// is skipped. The type must match exactly: a shared_ptr to a derived delegate class is not
// recognised and has to be converted before it is put into the map.
void VLRWebViewEngine::updateWithInfo(const std::map<std::string, std::any>& info) {
    const auto webView = webKitView();
    if (!webView) {
        return;
    }
    if (const auto it = info.find(kVLRWebViewEngineScriptMessageHandlers); it != info.end()) {
        using Handlers = std::map<std::string, std::shared_ptr<platform::ScriptMessageHandler>>;
        if (const auto* handlers = std::any_cast<Handlers>(&it->second)) {
            for (const auto& [name, handler] : *handlers) {
                if (handler) {
                    webView->addScriptMessageHandler(name, handler);
                }
            }
        }
    }
    if (const auto it = info.find(kVLRWebViewEngineWKNavigationDelegate); it != info.end()) {
        using Delegate = std::shared_ptr<platform::WebViewNavigationDelegate>;
        if (const auto* delegate = std::any_cast<Delegate>(&it->second); delegate && *delegate) {
            // Kept in a member first, since the web view's weak link alone would let the delegate
            // die once the caller drops the map. A later delegate replaces this one, while a null
            // one leaves it in place.
            externalNavigationDelegate_ = *delegate;
            webView->setNavigationDelegate(externalNavigationDelegate_);
        }
    }
    if (const auto it = info.find(kVLRWebViewEngineWKUIDelegate); it != info.end()) {
        using Delegate = std::shared_ptr<platform::WebViewUIDelegate>;
        if (const auto* delegate = std::any_cast<Delegate>(&it->second); delegate && *delegate) {
            externalUIDelegate_ = *delegate;
            webView->setUIDelegate(externalUIDelegate_);
        }
    }
    if (const auto it = info.find(kVLRWebViewEngineWebViewPreferences); it != info.end()) {
        if (const auto* preferences = std::any_cast<Json>(&it->second)) {
            updateSettings(*preferences);
        }
    }
}

// ------------------------------------------------------------------ loading

bool VLRWebViewEngine::canLoadRequest(const URLRequest&) {
    // The web view loads file URLs with read access to their folder.
    return true;
}

// Returns the web view's own result for the load, or nothing when there is no web view, the
// request is refused or a file URL has no counterpart under the custom scheme.
std::optional<std::uint64_t> VLRWebViewEngine::loadRequest(const URLRequest& request) {
    const auto webView = webKitView();
    if (!webView) {
        return std::nullopt;
    }
    // A load the application asks for starts the error page's count afresh.
    errorPageAttempts_ = 0;
    if (!canLoadRequest(request)) {
        loadHTMLString(
            fmt::format(
                "<!doctype html><title>Error</title><div style='font-size:2em'>   <p>The "
                "WebView engine '{}' is unable to load the request: {}</p>   <p>Most likely "
                "the cause of the error is that the loading of file urls is not supported in "
                "iOS {}.</p></div>",
                "VLRWebViewEngine", request.url.absoluteString(),
                platform::Screen::main().profile().systemVersion),
            std::nullopt);
        return std::nullopt;
    }
    // With a custom scheme in use, a file URL is exchanged for its address under that scheme. URLs
    // of other kinds pass through unchanged.
    if (request.url.isFileURL() && !vlrIsFileScheme_) {
        if (const auto translated = translatedFileURL(request.url)) {
            return webView->loadRequest(URLRequest(*translated));
        }
        Log::format("VLRWebViewEngine: cannot translate {} to the application's scheme.",
                    request.url.absoluteString());
        return std::nullopt;
    }
    return webView->loadRequest(request);
}

std::optional<platform::URL> VLRWebViewEngine::translatedFileURL(
    const platform::URL& fileURL) const {
    if (!assetsURL_) {
        return std::nullopt;
    }
    const auto base = platform::URL::URLWithString(*assetsURL_);
    if (!base) {
        return std::nullopt;
    }
    const auto controller = viewController();
    // A file of the www folder is served under its path there; any other file through
    // the device-file prefix, which the scheme handler bounds to what the application owns.
    std::optional<platform::URL> translated;
    const std::filesystem::path www =
        controller ? platform::Bundle::mainBundle().bundlePath() / controller->wwwFolderName()
                   : std::filesystem::path();
    // Without a controller the www folder is unknown, so the file goes through the device-file
    // prefix.
    if (const auto relative = controller ? relativeInside(fileURL.filePath(), www) : std::nullopt) {
        translated = base->URLByAppendingPathComponent(relative->generic_string());
    } else {
        translated = base->URLByAppendingPathComponent("_app_file_" + fileURL.path());
    }
    const auto delegate = commandDelegate();
    if (controller && delegate) {
        const std::string& startPage = controller->startPage();
        const auto startURL = platform::URL::URLWithString(startPage);
        // The start page setting may carry a query or fragment, so just its path is looked up as a
        // file: index.html?x=1 is searched as index.html. Text that does not parse as a URL is
        // looked up whole.
        const auto startFile = delegate->pathForResource(startURL ? startURL->path() : startPage);
        if (startFile && *startFile == fileURL.path()) {
            // Uses the full start page text, so its own query survives unless the file URL brings
            // another. The hook is virtual and its text may fail to parse, which is why the steps
            // below test the result again.
            translated = platform::URL::URLWithString(startPageURLText(startPage));
        }
    }
    // The query has to come before the fragment. Resolving a reference that is just a query drops
    // the base's fragment, while one that is just a fragment keeps the base's query; in the other
    // order the fragment would be lost.
    if (translated) {
        if (const auto query = fileURL.query()) {
            translated = platform::URL::URLWithStringRelativeToURL("?" + *query, *translated);
        }
    }
    if (translated) {
        if (const auto fragment = fileURL.fragment()) {
            translated = platform::URL::URLWithStringRelativeToURL("#" + *fragment, *translated);
        }
    }
    return translated;
}

std::filesystem::path VLRWebViewEngine::servedFolder() const {
    const auto controller = viewController();
    return platform::Bundle::mainBundle().bundlePath() /
           (controller ? controller->wwwFolderName() : std::string("www"));
}

std::optional<std::filesystem::path> VLRWebViewEngine::fileForURL(const platform::URL& url) const {
    if (!assetsURL_) {
        return std::nullopt;
    }
    const auto base = platform::URL::URLWithString(*assetsURL_);
    if (!base || vlr_lowercase(url.scheme()) != vlr_lowercase(base->scheme())) {
        return std::nullopt;
    }
    // As the scheme handler answers the page: device files under their prefix, the rest
    // inside the served folder only.
    const std::string path = url.path();
    if (VLRSchemeFileResponder::isAppFilePath(path)) {
        return VLRSchemeFileResponder::appFile(path);
    }
    return VLRSchemeFileResponder::fileInside(servedFolder(), path);
}

std::string VLRWebViewEngine::startPageURLText(const std::string& startPage) const {
    // The www folder's index page is the application's root, as a web server would serve
    // it: a router reading location.pathname finds "/" at start. Its query and fragment
    // are added by the caller.
    const auto url = platform::URL::URLWithString(startPage);
    if ((url ? url->path() : startPage) == "index.html") {
        return fmt::format("{}/", assetsURL_.value_or(""));
    }
    return fmt::format("{}/{}", assetsURL_.value_or(""), startPage);
}

void VLRWebViewEngine::loadHTMLString(const std::string& html,
                                      const std::optional<platform::URL>& baseURL) {
    if (const auto webView = webKitView()) {
        ownHTMLLoad_ = baseURL ? baseURL->absoluteString() : std::string("about:blank");
        webView->loadHTMLString(html, baseURL);
    }
}

// Without a web view the completion runs at once, inside this call, with an error text, so a
// caller waiting for the result still hears back.
void VLRWebViewEngine::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    if (const auto webView = webKitView()) {
        webView->evaluateJavaScript(script, std::move(completion));
    } else if (completion) {
        completion(Json(), std::string("VLRWebViewEngine has no web view"));
    }
}

std::optional<platform::URL> VLRWebViewEngine::URL() const {
    const auto webView = webKitView();
    return webView ? webView->URL() : std::nullopt;
}

// ------------------------------------------------------------------ page side

void VLRWebViewEngine::didReceiveScriptMessage(platform::WebView&,
                                               const platform::ScriptMessage& message) {
    if (message.name != kMessageHandlerName) {
        return;
    }
    const auto controller = viewController();
    if (!controller) {
        return;
    }
    // What the relay hands on keeps its id in front, and gets it back on the reply (also
    // when this side does not answer).
    std::string_view posted;
    std::shared_ptr<platform::ScriptMessageReply> reply = message.reply;
    if (message.body.is_string()) {
        posted = message.body.get_ref<const std::string&>();
        if (auto relayed = VLRBridgeWorld::unwrap(posted, reply)) {
            posted = relayed->text;
            reply = std::move(relayed->reply);
        }
    }
    // The handler is out of reach of every frame but the top one; the top document must
    // still be the application's own, or an origin it opted in. Others are not answered.
    const auto grant = bridgeAccess_.grantFor(message.documentURL);
    if (!grant) {
        const std::string document =
            message.documentURL ? message.documentURL->absoluteString() : "(no document)";
        if (refusedDocument_ != document) {
            refusedDocument_ = document;
            Log::format(
                "Bridge: messages from '{}' are refused: it is not the application's own page "
                "and no <allow-bridge> entry names it",
                document);
        }
        return;
    }
    // The script library posts each entry as its JSON text, which leaves the page much
    // faster than a structured value; an entry posted as a value is taken too. The queue
    // reads it and answers one it cannot read.
    if (const auto queue = controller->commandQueue()) {
        if (message.body.is_string()) {
            queue->executePostedText(posted, std::move(reply), *grant);
        } else {
            queue->executeEntryValue(message.body, std::move(reply), *grant);
        }
    }
}

void VLRWebViewEngine::decidePolicyForNavigationAction(platform::WebView&,
                                                       const platform::NavigationAction& action,
                                                       DecisionHandler decisionHandler) {
    if (action.targetIsMainFrame) {
        const auto own = std::exchange(ownHTMLLoad_, std::nullopt);
        if (own && action.request.url.absoluteString() == *own) {
            decisionHandler(true);
            return;
        }
    }
    bool anyPluginAnswered = false;
    if (const auto controller = viewController()) {
        // A snapshot: a plug-in's answer may register further plug-ins.
        const auto plugins = controller->pluginObjects();
        for (const auto& entry : plugins) {
            auto* veto = dynamic_cast<VLRNavigationVeto*>(entry.second.get());
            if (!veto) {
                continue;
            }
            anyPluginAnswered = true;
            if (!veto->shouldOverrideLoadWithRequest(action.request,
                                                     static_cast<int>(action.navigationType))) {
                decisionHandler(false);
                return;
            }
        }
    }
    // The application's own pages load without a filter, as file URLs do.
    const auto appScheme = viewController() ? viewController()->appScheme() : std::nullopt;
    if (anyPluginAnswered || defaultResourcePolicyForURL(action.request.url) ||
        (appScheme && vlr_lowercase(action.request.url.scheme()) == *appScheme)) {
        decisionHandler(!openWithSystem(action.request.url));
        return;
    }
    if (action.targetIsMainFrame) {
        Log::format(
            "VLRWebViewEngine: no plug-in decides on the navigation to '{}'; it is refused and "
            "offered to the open-URL handlers.",
            action.request.url.absoluteString());
    }
    platform::NotificationCenter::defaultCenter().postNotification(
        {VLRPluginHandleOpenURLNotification, nullptr, action.request.url, {}});
    decisionHandler(false);
}

bool VLRWebViewEngine::defaultResourcePolicyForURL(const platform::URL& url) {
    return url.isFileURL();
}

void VLRWebViewEngine::didStartProvisionalNavigation(platform::WebView& webView) {
    VLRLargeResults::shared().dropWaiting();
    platform::NotificationCenter::defaultCenter().postNotificationName(VLRPluginResetNotification,
                                                                       identity(webView));
}

// A finished load ends a run of failures and shows that the content is back. The crash list is
// left alone on purpose of the count: a page that loads and then loses its process again still
// uses up its reloads.
void VLRWebViewEngine::didFinishNavigation(platform::WebView& webView) {
    errorPageAttempts_ = 0;
    webContentProcessTerminated_ = false;
    platform::NotificationCenter::defaultCenter().postNotificationName(VLRPageDidLoadNotification,
                                                                       identity(webView));
}

// A failure before any content arrived is handled like a later one, including the test for
// cancelled loads.
void VLRWebViewEngine::didFailProvisionalNavigation(platform::WebView& webView,
                                                    const platform::WebViewError& error) {
    didFailNavigation(webView, error);
}

void VLRWebViewEngine::didFailNavigation(platform::WebView& webView,
                                         const platform::WebViewError& error) {
    // A stopped load (a refused navigation, a newer one) is not a broken page.
    if (error.isCancellation) {
        return;
    }
    loadErrorPage(webView, error);
}

// The loads below go straight to the web view. This class's loadRequest() would set
// errorPageAttempts_ back to zero, and an error page that fails itself would then be retried
// without end.
void VLRWebViewEngine::loadErrorPage(platform::WebView& webView,
                                     const platform::WebViewError& error) {
    const std::string message =
        fmt::format("Failed to load webpage with error: {}", error.localizedDescription);
    Log::write(message);
    const auto controller = viewController();
    const auto errorURL = controller ? controller->errorURL() : std::nullopt;
    if (!errorURL) {
        return;
    }
    // Failures 1 to 3 load the error page, the fourth writes the log line and later ones return
    // silently. Without a configured error page the count is not touched.
    if (++errorPageAttempts_ > kErrorPageAttempts) {
        if (errorPageAttempts_ == kErrorPageAttempts + 1) {
            Log::format(
                "VLRWebViewEngine: the error page did not load after {} tries; it is not "
                "loaded again until a page loads.",
                kErrorPageAttempts);
        }
        return;
    }
    // The message is encoded because it holds spaces and free text. Resolved against the error
    // page's URL, the reference keeps that page's path and replaces any query it had.
    const std::string query = "?error=" + platform::URL::stringByAddingPercentEncoding(
                                              message, platform::URLCharacterSet::Fragment);
    auto page = platform::URL::URLWithStringRelativeToURL(query, *errorURL);
    if (!page) {
        return;
    }
    Log::write(page->absoluteString());
    // A page served over the application's scheme cannot show a file URL.
    if (page->isFileURL() && !vlrIsFileScheme_) {
        page = translatedFileURL(*page);
        if (!page) {
            return;
        }
    }
    webView.loadRequest(URLRequest(*page));
}

// The flag is set before the limit is tested, so that shouldReloadWebView() finds the loss on
// resume even when no reload happens here.
void VLRWebViewEngine::webContentProcessDidTerminate(platform::WebView& webView) {
    webContentProcessTerminated_ = true;
    const auto now = std::chrono::steady_clock::now();
    // Reloads older than the window are forgotten first, so ends spread over a long session are
    // each answered with a reload. Ends at 0, 10 and 20 seconds each reload the page; one at 30
    // seconds finds three entries and stops.
    std::erase_if(crashReloads_, [&](auto at) { return now - at > kCrashWindow; });
    if (crashReloads_.size() >= kCrashReloads) {
        if (!crashReloadsStopped_) {
            crashReloadsStopped_ = true;
            // The list holds the earlier reloads and not the present end, hence the added one:
            // three entries are reported as four ends. The flag keeps the line from being repeated
            // until the next reload on resume.
            Log::format(
                "VLRWebViewEngine: the web content process ended {} times within a minute; the "
                "page is not reloaded again until the application returns to the foreground.",
                crashReloads_.size() + 1);
        }
        return;
    }
    crashReloads_.push_back(now);
    webView.reload();
}

// Reloads just a page that has lost its content, so a healthy page keeps its state when the
// application returns.
void VLRWebViewEngine::onAppWillEnterForeground() {
    if (!shouldReloadWebView()) {
        return;
    }
    if (const auto webView = webKitView()) {
        Log::write(fmt::format("{} reloading!", engineName()));
        // The person coming back is a fresh start for the crash count.
        crashReloads_.clear();
        crashReloadsStopped_ = false;
        webView->reload();
    }
}

// Answers false without a web view, since there is nothing to reload.
bool VLRWebViewEngine::shouldReloadWebView() const {
    const auto webView = webKitView();
    return webView && shouldReloadWebView(webView->URL(), webContentProcessTerminated_);
}

// Static and free of engine state, so the rule can be applied to given values. A missing URL, an
// empty one or an ended process is each enough.
bool VLRWebViewEngine::shouldReloadWebView(const std::optional<platform::URL>& url,
                                           bool webContentProcessTerminated) {
    // A page without a title still holds its state; only lost content is reloaded.
    return webContentProcessTerminated || !url || url->absoluteString().empty();
}

// Takes a boolean or a number, where 0 is off and any other number is on. A missing argument, or
// text such as "true", switches the gestures off. A later updateSettings() sets them from the
// settings again.
void VLRWebViewEngine::allowsBackForwardNavigationGestures(const VLRInvokedUrlCommand& command) {
    const Json value = command.argumentAtIndex(0);
    bool allow = false;
    if (value.is_boolean()) {
        allow = value.get<bool>();
    } else if (value.is_number()) {
        allow = value.get<double>() != 0;
    }
    if (const auto webView = webKitView()) {
        webView->setAllowsBackForwardNavigationGestures(allow);
    }
}

}  // namespace vellora
