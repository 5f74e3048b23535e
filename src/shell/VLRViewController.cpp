#include "shell/VLRViewController.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/XmlParser.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "shell/VLRCommandDelegateImpl.h"
#include "shell/VLRCommandQueue.h"
#include "shell/VLRConfigParser.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRPluginClasses.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRTimer.h"
#include "shell/VLRVersion.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {

using platform::Bundle;
using platform::Log;
using platform::URL;
using platform::URLRequest;

namespace {

constexpr double kStartPageTimeout = 20.0;  // seconds
constexpr double kMinimumFadeMilliseconds = 250.0;

// A missing key, a value that is not a string and an empty string all give the fallback, so
// callers get an empty text only if their fallback is empty.
std::string settingText(const Json& settings, std::string_view key, std::string fallback) {
    const Json value = velloraSettingForKey(settings, key);
    return value.is_string() && !value.get_ref<const std::string&>().empty()
               ? value.get<std::string>()
               : std::move(fallback);
}

// The platform's boolean reading of an information-list value.
bool infoBool(const Json& value) {
    // Null, arrays and objects fall through to false. A string is wrapped in a one-entry object
    // because the shared text reading takes a dictionary and a key: "YES" gives true, "0" gives
    // false.
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0;
    }
    return value.is_string() &&
           velloraDirectBoolSettingForKey(Json{{"v", value.get<std::string>()}}, "v");
}

}  // namespace

// The order matters. The queue is disposed before the plug-ins it calls, and each plug-in is
// disposed while all the others and the engine still exist. The engine is sent to a blank page
// before the plug-in map lets go of its objects. The view is detached before the engine pointer is
// reset, since webView() reaches the view through that pointer.
VLRViewController::~VLRViewController() {
    // Notification observers end with this object; the rest is released in order.
    if (commandQueue_) {
        commandQueue_->dispose();
    }
    for (const auto& [className, plugin] : pluginObjects_) {
        plugin->dispose();
    }
    if (webViewEngine_) {
        if (auto blank = URL::URLWithString("about:blank")) {
            webViewEngine_->loadRequest(URLRequest(*blank));
        }
    }
    pluginObjects_.clear();
    if (auto view = webView()) {
        view->removeFromSuperview();
    }
    webViewEngine_.reset();
}

void VLRViewController::init() {
    // A repeated call would build a second queue and delegate and register every observer again,
    // which would fire each document event twice.
    if (initialized_) {
        return;
    }
    // Throws if no shared pointer owns the object yet, which is why this work cannot be done in a
    // constructor.
    const auto self = std::static_pointer_cast<VLRViewController>(shared_from_this());
    commandQueue_ = std::make_shared<VLRCommandQueue>(std::weak_ptr<VLRBridgeHost>(self));
    commandDelegate_ = std::make_shared<VLRCommandDelegateImpl>(self);
    subscribeToApplicationNotifications();

    // An absent or unusable orientation list still leaves one entry, portrait, so the supported
    // list is not empty after this.
    const auto& info = Bundle::mainBundle();
    supportedOrientations_ = parseInterfaceOrientations(
        info.objectForInfoDictionaryKey("UISupportedInterfaceOrientations"));

    Log::info("Tulvek Vellora native platform version {} is starting.", kVelloraVersion);
    const bool deviceMultitasking = platform::Screen::main().profile().multitaskingSupported;
    const bool exitsOnSuspend =
        infoBool(info.objectForInfoDictionaryKey("UIApplicationExitsOnSuspend"));
    // The app line is the inverse of the key: an app that exits on suspend does not multitask, so
    // a true value prints "NO".
    Log::info("Multi-tasking -> Device: {}, App: {}", deviceMultitasking ? "YES" : "NO",
              exitsOnSuspend ? "NO" : "YES");
    initialized_ = true;
}

void VLRViewController::subscribeToApplicationNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The center gets a weak owner and each callback a weak pointer of its own, so the
    // subscriptions do not keep the controller alive. A notification that arrives after its end
    // finds nothing to lock and does nothing.
    const std::weak_ptr<const void> owner = shared_from_this();
    const std::weak_ptr<VLRViewController> weakSelf =
        std::static_pointer_cast<VLRViewController>(shared_from_this());
    // Captures by reference, which is fine only because it is called within this function; the
    // inner callback outlives the call and therefore copies what it needs.
    const auto on = [&](const char* name, void (VLRViewController::*handler)()) {
        center.addObserver(owner, name, nullptr,
                           [weakSelf, handler](const platform::Notification&) {
                               if (auto self = weakSelf.lock()) {
                                   ((*self).*handler)();
                               }
                           });
    };
    on(platform::UIApplicationWillTerminateNotification, &VLRViewController::onAppWillTerminate);
    on(platform::UIApplicationWillResignActiveNotification,
       &VLRViewController::onAppWillResignActive);
    on(platform::UIApplicationDidBecomeActiveNotification,
       &VLRViewController::onAppDidBecomeActive);
    on(platform::UIApplicationWillEnterForegroundNotification,
       &VLRViewController::onAppWillEnterForeground);
    on(platform::UIApplicationDidEnterBackgroundNotification,
       &VLRViewController::onAppDidEnterBackground);
    on(VLRPageDidLoadNotification, &VLRViewController::onWebViewPageDidLoad);
}

// ------------------------------------------------------------------ loading

void VLRViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    // Has to come first: the engine choice, the start page and the plug-in names below are read
    // from what it fills in. It also empties the plug-in cache, so running it after the web view
    // is made would drop the engine's entry.
    loadSettings();

    // A missing or non-string value becomes "cloud", and the result is written back, so later
    // readers of this key find a string.
    const Json backup = velloraSettingForKey(settings_, "BackupWebStorage");
    setVelloraSettingForKey(settings_, backup.is_string() ? backup : Json("cloud"),
                            "BackupWebStorage");

    if (!launchView_) {
        createLaunchView();
    }
    // The web view comes before the start-up plug-ins because getCommandInstance() hands each new
    // plug-in the current engine, which would otherwise still be null.
    if (!webView()) {
        createGapView();
    }

    if (!startupPluginNames_.empty()) {
        VLRTimer::start("TotalPluginStartup");
        // Copied: a plug-in's initialisation may register further plug-ins.
        const auto names = startupPluginNames_;
        for (const auto& name : names) {
            VLRTimer::start(name);
            // One plug-in that throws is logged and skipped, so the remaining ones and the start
            // page still load. The timer is stopped after the handlers, so it is closed on both
            // paths.
            try {
                getCommandInstance(name);
            } catch (const std::exception& e) {
                Log::error("ERROR: Plugin '{}' could not be created: {}", name, e.what());
            } catch (...) {
                Log::error("ERROR: Plugin '{}' could not be created.", name);
            }
            VLRTimer::stop(name);
        }
        VLRTimer::stop("TotalPluginStartup");
    }

    // Requested only now, so that the start-up plug-ins are initialised before the page can call
    // them.
    loadStartPage();

    // No asset catalogue here: the launch view and the web view start white.
    launchView_->setBackgroundColor(platform::Color::white());
    if (auto view = webView()) {
        view->setBackgroundColor(platform::Color::white());
    }
}

void VLRViewController::viewWillAppear(bool animated) {
    platform::ViewController::viewWillAppear(animated);
    platform::NotificationCenter::defaultCenter().postNotificationName(
        VLRViewWillAppearNotification);
}

void VLRViewController::viewDidAppear(bool animated) {
    platform::ViewController::viewDidAppear(animated);
    platform::NotificationCenter::defaultCenter().postNotificationName(
        VLRViewDidAppearNotification);
}

void VLRViewController::viewWillDisappear(bool animated) {
    platform::ViewController::viewWillDisappear(animated);
    platform::NotificationCenter::defaultCenter().postNotificationName(
        VLRViewWillDisappearNotification);
}

void VLRViewController::viewDidDisappear(bool animated) {
    platform::ViewController::viewDidDisappear(animated);
    platform::NotificationCenter::defaultCenter().postNotificationName(
        VLRViewDidDisappearNotification);
}

void VLRViewController::viewWillLayoutSubviews() {
    platform::ViewController::viewWillLayoutSubviews();
    platform::NotificationCenter::defaultCenter().postNotificationName(
        VLRViewWillLayoutSubviewsNotification);
}

void VLRViewController::viewDidLayoutSubviews() {
    platform::ViewController::viewDidLayoutSubviews();
    platform::NotificationCenter::defaultCenter().postNotificationName(
        VLRViewDidLayoutSubviewsNotification);
}

// The only one of these view notifications that carries data: observers receive the new size along
// with the name.
void VLRViewController::viewWillTransitionToSize(platform::Size size) {
    platform::ViewController::viewWillTransitionToSize(size);
    platform::NotificationCenter::defaultCenter().postNotification(
        platform::Notification{VLRViewWillTransitionToSizeNotification, nullptr, size, {}});
}

void VLRViewController::loadSettings() {
    VLRConfigParser parser;
    parseSettingsWithParser(parser);
    pluginsMap_ = parser.pluginsDict();
    startupPluginNames_ = parser.startupPluginNames();
    settings_ = parser.settings();
    if (wwwFolderName_.empty()) {
        wwwFolderName_ = "www";
    }
    if (startPage_.empty() && parser.startPage()) {
        startPage_ = *parser.startPage();
    }
    startPage_ = startPageInsideWww(startPage_);
    pluginObjects_.clear();
}

std::string VLRViewController::startPageInsideWww(const std::string& startPage) {
    if (startPage.find("://") != std::string::npos) {
        return startPage;
    }
    // "/", "./" and "" name the www folder's root, whose page is its index page; a start
    // page is always a file of the www folder, so a leading "/" or "./" adds nothing.
    std::string_view page = startPage;
    while (page.starts_with("./") || page.starts_with("/")) {
        page.remove_prefix(page.starts_with("/") ? 1 : 2);
    }
    if (page.empty() || page.front() == '?' || page.front() == '#') {
        return "index.html" + std::string(page);
    }
    return std::string(page);
}

// An absolute path is checked on disk directly, and a relative one is looked up among the main
// bundle's resources. The error code form keeps an unreadable path from throwing; it simply counts
// as no file.
std::optional<std::string> VLRViewController::configFilePath() const {
    const std::string file = configFile_.value_or("config.xml");
    std::error_code error;
    if (std::filesystem::path(file).is_absolute()) {
        return std::filesystem::is_regular_file(file, error) ? std::optional(file) : std::nullopt;
    }
    return Bundle::mainBundle().pathForResource(file, "", "");
}

// Fills the delegate through callbacks during parse(). When there is no file or it cannot be
// opened, this logs and returns without touching the delegate, so the caller needs to cope with
// empty results.
void VLRViewController::parseSettingsWithParser(platform::XmlParserDelegate& delegate) {
    const auto path = configFilePath();
    auto parser = path ? platform::XmlParser::fromFile(*path) : nullptr;
    if (!parser) {
        Log::write("Failed to initialize XML parser.");
        return;
    }
    parser->setDelegate(&delegate);
    parser->parse();
}

// Does nothing without an engine, so callers need no check of their own.
void VLRViewController::loadURL(const URL& url) {
    if (webViewEngine_) {
        webViewEngine_->loadRequest(URLRequest(
            url, platform::URLRequestCachePolicy::UseProtocolCachePolicy, kStartPageTimeout));
    }
}

// Tries three things in turn: the start page, then the configured error page with the message in
// its query, then a minimal HTML page made from the message. The message is logged before either
// fallback, so the cause is on record even when no engine exists to show it.
void VLRViewController::loadStartPage() {
    if (const auto url = appUrl()) {
        loadURL(*url);
        return;
    }
    const std::string text =
        fmt::format("ERROR: Start Page at '{}/{}' was not found.", wwwFolderName_, startPage_);
    Log::write(text);
    if (const auto error = errorURL()) {
        // The message holds spaces and quotes, which cannot stand in a URL as they are. Resolving
        // a reference that is only a query against the error page keeps that page's path and
        // replaces its query.
        const auto encoded =
            URL::stringByAddingPercentEncoding(text, platform::URLCharacterSet::Path);
        if (const auto page =
                URL::URLWithStringRelativeToURL(fmt::format("?error={}", encoded), *error)) {
            Log::write(page->absoluteString());
            if (webViewEngine_) {
                webViewEngine_->loadRequest(URLRequest(*page));
            }
        }
    } else if (webViewEngine_) {
        webViewEngine_->loadHTMLString(fmt::format("<html><body> {} </body></html>", text),
                                       std::nullopt);
    }
}

std::optional<URL> VLRViewController::appUrl() {
    if (startPage_.find("://") != std::string::npos) {
        return URL::URLWithString(startPage_);
    }
    if (wwwFolderName_.find("://") != std::string::npos) {
        return URL::URLWithString(fmt::format("{}/{}", wwwFolderName_, startPage_));
    }
    if (wwwFolderName_.find(".bundle") != std::string::npos ||
        wwwFolderName_.find(".framework") != std::string::npos) {
        std::filesystem::path folder(wwwFolderName_);
        // A relative bundle name is taken from the main bundle's directory, not from the process's
        // working directory.
        if (folder.is_relative()) {
            folder = Bundle::mainBundle().bundlePath() / folder;
        }
        const auto bundle = Bundle::bundleWithPath(folder);
        const auto file = bundle ? bundle->pathForResource(startPage_, "") : std::nullopt;
        return file ? std::optional(URL::fileURLWithPath(*file)) : std::nullopt;
    }

    // The path part names the file; a query and fragment ride along on the file URL.
    const auto asURL = URL::URLWithString(startPage_);
    const std::string path = asURL ? asURL->path() : startPage_;
    const auto file = commandDelegate_ ? commandDelegate_->pathForResource(path) : std::nullopt;
    if (!file) {
        return std::nullopt;
    }
    const URL fileURL = URL::fileURLWithPath(*file);
    // For "index.html?lang=en#top" the file is looked up as "index.html", and "?lang=en#top" is
    // then resolved against its file URL. Looking up the whole text would search for a file with
    // the query in its name.
    const auto tail = startPage_.find_first_of("?#");
    if (tail == std::string::npos) {
        return fileURL;
    }
    return URL::URLWithStringRelativeToURL(std::string_view(startPage_).substr(tail), fileURL);
}

// No value means that no usable error page is configured: the setting is missing, is not a string,
// or names a file that cannot be found.
std::optional<URL> VLRViewController::errorURL() {
    const Json value = velloraSettingForKey(settings_, "ErrorUrl");
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string& text = value.get_ref<const std::string&>();
    if (text.find("://") != std::string::npos) {
        return URL::URLWithString(text);
    }
    const auto asURL = URL::URLWithString(text);
    const auto file = commandDelegate_
                          ? commandDelegate_->pathForResource(asURL ? asURL->path() : text)
                          : std::nullopt;
    return file ? std::optional(URL::fileURLWithPath(*file)) : std::nullopt;
}

// ------------------------------------------------------------------ views

std::shared_ptr<platform::View> VLRViewController::newVelloraViewWithFrame(
    const platform::Rect& bounds) {
    // Two levels of fallback: the requested engine defaults to the configured default, which
    // itself defaults to "VLRWebViewEngine". With neither setting present both names are equal.
    const std::string defaultName =
        settingText(settings_, "VelloraDefaultWebViewEngine", "VLRWebViewEngine");
    const std::string requestedName = settingText(settings_, "VelloraWebViewEngine", defaultName);

    std::shared_ptr<VLRPlugin> plugin = VLRPluginClasses::create(requestedName);
    // The cast gives null both for an unknown class and for a plug-in that is not an engine, so a
    // single test below covers the two. Both pointers share ownership of the same object.
    auto engine = std::dynamic_pointer_cast<VLRWebViewEngineProtocol>(plugin);
    const auto startURL = appUrl();
    // Without a start page there is no request to refuse: the engine asked for shows
    // the not-found page instead of giving way to the default.
    if (!engine || !engine->initWithFrame(bounds) ||
        (startURL && !engine->canLoadRequest(URLRequest(*startURL)))) {
        // Logged only when another engine really takes over. The default is created anew even if
        // it was the one that just failed, and it is not asked whether it can load the start page.
        if (requestedName != defaultName) {
            Log::format("The web view engine '{}' cannot be used; '{}' serves the page instead.",
                        requestedName, defaultName);
        }
        plugin = VLRPluginClasses::create(defaultName);
        engine = std::dynamic_pointer_cast<VLRWebViewEngineProtocol>(plugin);
        if (engine && !engine->initWithFrame(bounds)) {
            engine.reset();
        }
    }
    if (!engine) {
        Log::format(
            "ERROR: No web view engine is available (asked for '{}', default '{}'): the page "
            "cannot be shown.",
            requestedName, defaultName);
        return nullptr;
    }
    // Set before registration, because registering runs pluginInitialize() and the plug-in may
    // look up the controller's engine or web view there.
    webViewEngine_ = engine;
    plugin->setWebViewEngine(engine);
    // Registered under the name asked for, also when the default stood in.
    registerPluginWithClassName(plugin, requestedName);
    return engine->engineWebView();
}

void VLRViewController::createLaunchView() {
    launchView_ = std::make_shared<platform::View>(view()->bounds());
    // Starts fully transparent; showLaunchScreen() is what changes the alpha afterwards.
    launchView_->setAlpha(0);
    launchView_->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                                     platform::AutoresizingMask::FlexibleHeight);
    // The launch screen the information list names ("UILaunchStoryboardName") is, in
    // a bundle here, the PNG image of that name at the bundle root, shown at its own
    // size in the middle of the launch colour (the launch view's background).
    const Json launchName =
        Bundle::mainBundle().objectForInfoDictionaryKey("UILaunchStoryboardName");
    if (launchName.is_string() && !launchName.get_ref<const std::string&>().empty()) {
        const auto file =
            Bundle::mainBundle().pathForResource(launchName.get<std::string>(), "png");
        auto image = file ? platform::ImageView::imageViewWithContentsOfFile(*file) : nullptr;
        if (image) {
            image->setCenter(
                platform::Point{launchView_->bounds().midX(), launchView_->bounds().midY()});
            // All four margins flex while width and height do not, so the image keeps its size and
            // stays centred when the launch view is resized.
            image->setAutoresizingMask(platform::AutoresizingMask::FlexibleLeftMargin |
                                       platform::AutoresizingMask::FlexibleRightMargin |
                                       platform::AutoresizingMask::FlexibleTopMargin |
                                       platform::AutoresizingMask::FlexibleBottomMargin);
            launchView_->addSubview(image);
        } else {
            Log::format("The launch screen '{}' has no PNG image in the bundle.",
                        launchName.get<std::string>());
        }
    }
    view()->addSubview(launchView_);
}

void VLRViewController::createGapView() {
    auto webView = newVelloraViewWithFrame(view()->bounds());
    if (!webView) {
        return;
    }
    // Hidden until the first page has loaded.
    webView->setHidden(true);
    webView->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                                 platform::AutoresizingMask::FlexibleHeight);
    view()->addSubview(webView);
    // The launch view was added earlier, so without this the web view would lie on top and cover
    // it.
    view()->sendSubviewToBack(webView);
}

void VLRViewController::showLaunchScreen(bool visible) {
    if (!launchView_) {
        return;
    }
    // The setting is in milliseconds and has a floor of 250: a value of 100 fades in 0.25 seconds,
    // 1000 in one second. Text without a number reads 0 and so also gives 0.25 seconds.
    const double fade = std::max(
        velloraFloatSettingForKey(settings_, "FadeSplashScreenDuration", kMinimumFadeMilliseconds),
        kMinimumFadeMilliseconds);
    // The animation keeps its own reference to the view and does not use the controller, so it
    // stays valid if the controller goes first.
    const auto launchView = launchView_;
    platform::View::animateWithDuration(
        fade / 1000.0, [launchView, visible] { launchView->setAlpha(visible ? 1.0 : 0.0); },
        nullptr);
}

// Runs on every page-loaded notification, not just the first. The web view is revealed even when
// automatic hiding is off; in that case the launch view is left as it is.
void VLRViewController::onWebViewPageDidLoad() {
    if (auto view = webView()) {
        view->setHidden(false);
    }
    if (!velloraBoolSettingForKey(settings_, "AutoHideSplashScreen", true)) {
        return;
    }
    const double delay = velloraFloatSettingForKey(settings_, "SplashScreenDelay", 0);
    if (delay == 0) {
        showLaunchScreen(false);
        return;
    }
    const std::weak_ptr<VLRViewController> weakSelf =
        std::static_pointer_cast<VLRViewController>(shared_from_this());
    // The delay is in milliseconds and loses its fraction, so 1500.7 waits 1500. The timer does
    // not repeat, is held in a member so that it outlives this call, and holds the controller
    // weakly so that a pending delay does not prolong its life.
    splashTimer_ = std::make_unique<platform::Timer>(
        std::chrono::milliseconds(static_cast<long long>(delay)), false, [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->showLaunchScreen(false);
            }
        });
}

bool VLRViewController::isUrlEmpty(const std::optional<URL>& url) {
    return !url || url->absoluteString().empty() || url->absoluteString() == "about:blank";
}

// Asks for the start page again when the engine shows nothing or a blank page. The result tells
// whether the view was empty, not whether a reload began: it is also true when no start page could
// be found or there is no engine.
bool VLRViewController::checkAndReinitViewUrl() {
    const auto current = webViewEngine_ ? webViewEngine_->URL() : std::nullopt;
    const bool empty = isUrlEmpty(current);
    if (empty) {
        if (const auto url = appUrl()) {
            loadURL(*url);
        }
    }
    return empty;
}

// Null until newVelloraViewWithFrame() has chosen an engine; viewDidLoad() uses that to decide
// whether to create one.
std::shared_ptr<platform::View> VLRViewController::webView() const {
    return webViewEngine_ ? webViewEngine_->engineWebView() : nullptr;
}

// ------------------------------------------------------------------ orientation and memory

std::vector<int> VLRViewController::parseInterfaceOrientations(const Json& orientations) {
    // The numbers are the platform's orientation values, in which landscape left is 4 and
    // landscape right is 3. They double as bit positions in supportedInterfaceOrientations(), so
    // changing one changes the mask.
    static const std::map<std::string, int> kOrientations = {
        {"UIInterfaceOrientationPortrait", 1},
        {"UIInterfaceOrientationPortraitUpsideDown", 2},
        {"UIInterfaceOrientationLandscapeLeft", 4},
        {"UIInterfaceOrientationLandscapeRight", 3},
    };
    std::vector<int> result;
    if (orientations.is_array()) {
        for (const auto& name : orientations) {
            const auto it = name.is_string() ? kOrientations.find(name.get<std::string>())
                                             : kOrientations.end();
            if (it != kOrientations.end()) {
                result.push_back(it->second);
            }
        }
    }
    // Unknown names and non-strings are skipped. If nothing remains, or the value was not an
    // array, portrait stands in.
    if (result.empty()) {
        result.push_back(1);
    }
    return result;
}

bool VLRViewController::supportsOrientation(int orientation) const {
    return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
           supportedOrientations_.end();
}

unsigned VLRViewController::supportedInterfaceOrientations() const {
    unsigned mask = 0;
    for (const int orientation : supportedOrientations_) {
        // Each orientation sets the bit of its own number: portrait (1) and landscape left (4)
        // give 2 | 16 = 18. Duplicates in the list have no effect.
        mask |= 1u << orientation;
    }
    return mask;
}

platform::InterfaceOrientation VLRViewController::preferredInterfaceOrientationForPresentation()
    const {
    // Parsing keeps at least one known orientation.
    return supportedOrientations_.empty()
               ? platform::InterfaceOrientation::Portrait
               : static_cast<platform::InterfaceOrientation>(supportedOrientations_.front());
}

void VLRViewController::didReceiveMemoryWarning() {
    bool delayed = false;
    // A single busy plug-in holds back the base class's handling. The loop still visits the rest
    // so that each pending one is named in the log.
    for (const auto& [className, plugin] : pluginObjects_) {
        if (plugin->hasPendingOperation()) {
            Log::format(
                "Plugin '{}' has a pending operation, memory purge is delayed for "
                "didReceiveMemoryWarning.",
                className);
            delayed = true;
        }
    }
    if (!delayed) {
        platform::ViewController::didReceiveMemoryWarning();
    }
}

// ------------------------------------------------------------------ helpers for plug-ins

std::optional<platform::Color> VLRViewController::colorFromColorString(
    std::string_view colorString) {
    // Accepts "#RGB", and six or eight hex digits after "#" or "0x", in either letter case. The
    // eight-digit form puts alpha first. The steps below rely on this check for the length and for
    // the digits being valid.
    static const auto pattern = platform::RegularExpression::regularExpressionWithPattern(
        "^(#[0-9A-F]{3}|(0x|#)([0-9A-F]{2})?[0-9A-F]{6})$",
        platform::RegularExpression::CaseInsensitive);
    if (!pattern || !pattern->matches(colorString)) {
        return std::nullopt;
    }
    std::string text(colorString);
    if (text.size() == 4 && text[0] == '#') {
        // Rewrites the short form step by step into eight digits: "#F80" becomes "#FF8800", then
        // "0xFF8800", then "0xFFFF8800", which reads as opaque with red 1.0, green 136/255 and
        // blue 0.
        text = fmt::format("#{0}{0}{1}{1}{2}{2}", text[1], text[2], text[3]);
    }
    if (text[0] == '#') {
        text = "0x" + text.substr(1);
    }
    // "0X" is accepted as well as "0x" by the pattern, so both count here.
    if (text.size() == 8) {
        text = "0xFF" + text.substr(2);
    }
    const unsigned long value = std::stoul(text.substr(2), nullptr, 16);
    return platform::Color{static_cast<double>((value >> 16) & 255) / 255.0,
                           static_cast<double>((value >> 8) & 255) / 255.0,
                           static_cast<double>(value & 255) / 255.0,
                           static_cast<double>((value >> 24) & 255) / 255.0};
}

// Reads only the first scheme of the first URL type; later entries are ignored. Each level is
// checked for its type and for being empty before it is indexed, so an incomplete list gives no
// value.
std::optional<std::string> VLRViewController::appURLScheme() {
    const Json types = Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleURLTypes");
    if (!types.is_array() || types.empty() || !types[0].is_object()) {
        return std::nullopt;
    }
    const auto schemes = types[0].find("CFBundleURLSchemes");
    if (schemes == types[0].end() || !schemes->is_array() || schemes->empty() ||
        !(*schemes)[0].is_string()) {
        return std::nullopt;
    }
    return (*schemes)[0].get<std::string>();
}

// ------------------------------------------------------------------ registry

std::shared_ptr<VLRCommandDelegate> VLRViewController::commandDelegate() {
    return commandDelegate_;
}

// Creates a plug-in on first use and returns the cached object after that. Two plug-in names
// mapped to one class share a single object. Null means that the name is not mapped or its class
// cannot be created; exceptions from creation or initialisation reach the caller.
std::shared_ptr<VLRPlugin> VLRViewController::getCommandInstance(std::string_view pluginName) {
    const auto mapped = pluginsMap_.find(vlr_lowercase(pluginName));
    if (mapped == pluginsMap_.end()) {
        return nullptr;
    }
    // A copy, because pluginInitialize() may register plug-ins and overwrite the mapped text while
    // this name is still needed, also in the handler below.
    const std::string className = mapped->second;
    if (const auto existing = pluginObjects_.find(className); existing != pluginObjects_.end()) {
        return existing->second;
    }
    // A factory, the engine hook-up or pluginInitialize may throw: the half-made
    // object must not stay cached for the rest of the run, and the caller (the
    // command queue) answers the call.
    try {
        auto plugin = VLRPluginClasses::create(className);
        if (!plugin) {
            // Classes may also be registered under the executable's name as a prefix.
            const Json executable =
                Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleExecutable");
            if (executable.is_string()) {
                plugin = VLRPluginClasses::create(
                    fmt::format("{}.{}", executable.get<std::string>(), className));
            }
        }
        if (!plugin) {
            Log::format("VLRPlugin class {} (pluginName: {}) does not exist.", className,
                        pluginName);
            return nullptr;
        }
        plugin->setClassName(className);
        // The engine is handed over before registration so that pluginInitialize() already finds
        // it in place.
        plugin->initWithWebViewEngine(webViewEngine_);
        registerPluginWithClassName(plugin, className);
        return plugin;
    } catch (...) {
        pluginObjects_.erase(className);
        throw;
    }
}

// The controller, the delegate and the class name are set before pluginInitialize(), which may use
// them. An object already cached under this class name is replaced.
void VLRViewController::registerPluginWithClassName(const std::shared_ptr<VLRPlugin>& plugin,
                                                    const std::string& className) {
    plugin->setViewController(std::static_pointer_cast<VLRViewController>(shared_from_this()));
    plugin->setCommandDelegate(commandDelegate_);
    if (plugin->className().empty()) {
        plugin->setClassName(className);
    }
    // Cached before initialisation, so a lookup of the same class from inside pluginInitialize()
    // gets this object and does not create another.
    pluginObjects_[className] = plugin;
    plugin->pluginInitialize();
}

void VLRViewController::registerPluginWithPluginName(const std::shared_ptr<VLRPlugin>& plugin,
                                                     const std::string& pluginName) {
    // The plug-in name serves as class name when the object has none: registering "Foo" that way
    // maps "foo" to "Foo" and caches the object under "Foo". The map entry is written first, so
    // the name can already be looked up during pluginInitialize().
    const std::string className = plugin->className().empty() ? pluginName : plugin->className();
    pluginsMap_[vlr_lowercase(pluginName)] = className;
    registerPluginWithClassName(plugin, className);
}

// ------------------------------------------------------------------ application events

void VLRViewController::onAppWillResignActive() {
    // The result is ignored here and in the three handlers below: the event is sent even if the
    // start page has just been requested again. The delegate needs no null check because init()
    // creates it before subscribing.
    checkAndReinitViewUrl();
    commandDelegate_->evalJs("vellora.fireDocumentEvent('resign');", false);
}

void VLRViewController::onAppDidEnterBackground() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs("vellora.fireDocumentEvent('pause', null, true);", false);
}

void VLRViewController::onAppWillEnterForeground() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs("vellora.fireDocumentEvent('resume');");
}

void VLRViewController::onAppDidBecomeActive() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs("vellora.fireDocumentEvent('active');");
}

void VLRViewController::onAppWillTerminate() {
    removeTemporaryFiles();
}

void VLRViewController::removeTemporaryFiles() {
    removeContentsOf(platform::Sandbox::current().tmp());
}

// Empties the folder but leaves the folder itself in place. Each entry that cannot be deleted is
// logged, and the loop moves on to the next; a folder that cannot be opened ends the call
// silently.
void VLRViewController::removeContentsOf(const std::filesystem::path& folder) {
    // Error codes throughout: this runs in a notification handler, and one entry that
    // cannot go must not keep the others.
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    const std::filesystem::directory_iterator end;
    if (error) {
        return;
    }
    while (entries != end) {
        const std::filesystem::path path = entries->path();
        std::error_code typeError;
        // is_directory() follows symbolic links, so without the second test a link to a folder
        // elsewhere would have that folder's contents deleted. As it is, only the link goes. Real
        // subfolders are emptied first because remove() deletes a directory only when it is empty.
        if (entries->is_directory(typeError) && !entries->is_symlink(typeError)) {
            removeContentsOf(path);
        }
        std::error_code removeError;
        std::filesystem::remove(path, removeError);
        if (removeError) {
            Log::format("Failed to delete: {} (error: {})", path.string(), removeError.message());
        }
        entries.increment(error);
        if (error) {
            Log::format("Failed to delete: {} (error: {})", folder.string(), error.message());
            return;
        }
    }
}

}  // namespace vellora
