/*
 * Plays a video or audio URL for the web page in a player presented over the main screen, and
 * answers the page's call when playback ends, fails or is closed. A play call takes over the
 * pending callback, reads the options, turns the URL into one that may be played and then builds
 * and presents the player. The end comes through the media player's observer or the viewer's done
 * button; both run cleanup first and send the answer after it. State is shared through movie_,
 * moviePlayer_ and callbackId_, with one playback and one pending call at a time. Callbacks that
 * may arrive late hold a weak copy of lifetime_ and do nothing once it has expired.
 */
#include "plugins/media/StreamingMedia.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/net/URLLoader.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/HexColor.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "plugins/media/BackgroundImageView.h"
#include "plugins/media/LandscapeAVPlayerViewController.h"
#include "plugins/media/PortraitAVPlayerViewController.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRViewController.h"

namespace vellora {

using platform::Log;
using platform::MediaPlayer;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A text shorter than the prefix compares unequal, so "ww" against "www/" gives false and needs no
// length check.
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The option's value when it has the expected kind; a missing key, null or another kind
// gives the default.
std::string stringOption(const Json& options, const char* key, std::string fallback) {
    const auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool boolOption(const Json& options, const char* key, bool fallback) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A picture from bytes in memory, in any format the image reader knows by its content:
// the reader takes files, so they pass through one in the application's temporary folder.
std::shared_ptr<platform::Image> imageFromBytes(const std::vector<std::uint8_t>& bytes) {
    // The process id and a running counter make the name unique, as in
    // "background-image-812-0.image" and then "background-image-812-1.image", so two pictures
    // being read at once don't overwrite each other.
    static std::atomic<int> counter{0};
    const auto folder = platform::Sandbox::current().tmp();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto path = folder / ("background-image-" + std::to_string(::getpid()) + "-" +
                                std::to_string(counter++) + ".image");
    {
        // The stream lives in its own block so that it is closed, and its buffer written out,
        // before the image reader opens the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return nullptr;
        }
    }
    auto image = platform::Image::readFile(path, platform::Screen::main().scale());
    // The error_code overload is used so that a file that can't be removed doesn't throw; the
    // image is already in memory by then.
    std::filesystem::remove(path, error);
    return image;
}

// The bytes of a data URL ("data:[type][;base64],payload"), or nothing.
std::optional<std::vector<std::uint8_t>> dataURLBytes(const std::string& text) {
    // The text must begin with "data:", which getImage checks first: the 5 below skips that
    // prefix, and a comma before it would make comma - 5 wrap around. The first comma ends the
    // head, so later ones belong to the payload.
    const auto comma = text.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    const std::string head = lowercased(text.substr(5, comma - 5));
    const std::string payload = text.substr(comma + 1);
    // For "data:image/png;base64,..." the comma is at 21, the head is the 16 characters
    // "image/png;base64", and its last 7 match. The head was lowercased, so ";BASE64" matches too.
    // The payload keeps its case, which base64 depends on.
    if (head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0) {
        return platform::Base64::decode(payload);
    }
    // Without the base64 mark the payload is percent-encoded text: "data:,a%20b" has an empty head
    // and gives the three bytes of "a b".
    const auto decoded = platform::URL::stringByRemovingPercentEncoding(payload);
    if (!decoded) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(decoded->begin(), decoded->end());
}

}  // namespace

// The observer's callback holds a raw this, so it is taken off the player, which other owners may
// keep alive longer than this object.
StreamingMedia::~StreamingMedia() {
    if (movie_) {
        movie_->removeObserver(movieObserver_);
    }
}

const VLRActionTable& StreamingMedia::actionTable() const {
    // Built on the first call and shared by later ones; the keys are the action names the page
    // calls.
    static const auto table = VLRActionTable::of<StreamingMedia>({
        {"playVideo", &StreamingMedia::playVideo},
        {"playAudio", &StreamingMedia::playAudio},
        {"stopAudio", &StreamingMedia::stopAudio},
    });
    return table;
}

void StreamingMedia::pluginInitialize() {
    // The media library's start (its registry, its plug-ins' libraries) would otherwise
    // hold up the first play on the main thread.
    MediaPlayer::prepareInBackground();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The handlers capture a raw this; the weak pointer tells them whether the object behind it
    // still exists. They must test it before touching a member.
    const std::weak_ptr<int> alive = lifetime_;
    center.addObserver(lifetime_, platform::UIApplicationDidEnterBackgroundNotification, nullptr,
                       [this, alive](const platform::Notification&) {
                           if (!alive.expired()) {
                               appDidEnterBackground();
                           }
                       });
    center.addObserver(lifetime_, platform::UIApplicationDidBecomeActiveNotification, nullptr,
                       [this, alive](const platform::Notification&) {
                           if (!alive.expired()) {
                               appDidBecomeActive();
                           }
                       });
}

// The player goes before the base class is disposed of. A pending call gets no answer here, since
// cleanup leaves callbackId_ alone.
void StreamingMedia::dispose() {
    cleanup();
    VLRPlugin::dispose();
}

void StreamingMedia::onReset() {
    // The page that asked is gone: nothing is left to answer.
    callbackId_.reset();
    cleanup();
}

void StreamingMedia::playVideo(const VLRInvokedUrlCommand& command) {
    Log::info("playvideo called");
    platform::AudioSession::sharedInstance().setCategory(
        platform::AudioSession::Category::Playback);
    play(command, "VIDEO");
}

void StreamingMedia::playAudio(const VLRInvokedUrlCommand& command) {
    Log::info("playaudio called");
    platform::AudioSession::sharedInstance().setCategory(
        platform::AudioSession::Category::Playback);
    play(command, "AUDIO");
}

void StreamingMedia::stopAudio(const VLRInvokedUrlCommand& command) {
    Log::info("stop called");
    if (!moviePlayer_ || !movie_) {
        // Nothing would ever answer this call later.
        if (auto delegate = commandDelegate(); delegate && command.callbackId()) {
            delegate->sendPluginResult(VLRPluginResult::resultWithStatusMessageAsString(
                                           VLRCommandStatus::Error, "No media is playing."),
                                       *command.callbackId());
        }
        return;
    }
    // The stop call becomes the pending one: the play call before it gets its OK now. Pausing
    // leaves the player on screen, so this call is answered by what ends the playback later, such
    // as the viewer closing it or another play call.
    takeCallback(command.callbackId());
    movie_->pause();
}

// The order matters. The earlier call is answered before its player is removed, and parseOptions
// clears the old player before startPlayer presents a new one. The cleanup in between doesn't
// touch callbackId_, so the new call's id survives until sendFinal.
void StreamingMedia::play(const VLRInvokedUrlCommand& command, const std::string& type) {
    Log::info("play called");
    takeCallback(command.callbackId());
    const Json url = command.argumentAtIndex(0);
    const Json options = command.argumentAtIndex(1);
    // Options that are missing or not an object count as an empty object, so the defaults apply:
    // orientation "default", auto close on, controls on.
    parseOptions(options.is_object() ? options : Json::object(), type);
    std::string failure;
    const auto uri = playableURI(url, failure);
    if (!uri) {
        // No empty player for a URL that cannot play: the call fails at once.
        cleanup();
        sendFinal(
            VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::Error, failure));
        return;
    }
    startPlayer(*uri);
}

void StreamingMedia::parseOptions(const Json& options, const std::string& type) {
    if (moviePlayer_) {
        // A player on screen would refuse the new one's presentation: it goes first.
        cleanup();
    }
    mOrientation_ = stringOption(options, "orientation", "default");
    shouldAutoClose_ = boolOption(options, "shouldAutoClose", true);
    controls_ = boolOption(options, "controls", true);
    const auto color = options.find("bgColor");
    backgroundColor_ = colorFromString(color != options.end() ? *color : Json());
    videoType_ = type;
    if (type == "AUDIO") {
        if (const auto image = options.find("bgImage");
            image != options.end() && !image->is_null()) {
            const auto scale = options.find("bgImageScale");
            setImage(*image, scale != options.end() ? *scale : Json());
        }
        if (color != options.end() && !color->is_null()) {
            Log::info("Found option for bgColor");
        }
        backgroundColor_ = colorFromString(color != options.end() ? *color : Json());
    } else {
        // A video shows neither background image nor colour, and cleanup resets both.
        cleanup();
    }
}

// Reads "#" plus hexadecimal digits, or one of the names below in any letter case: "Orange" is
// looked up as "orange" and gives {1, 0.5, 0, 1}. Anything else, including a value that isn't a
// string, gives black.
platform::Color StreamingMedia::colorFromString(const Json& text) {
    Log::info("setbackgroundcolor called");
    if (!text.is_string()) {
        return platform::Color::black();
    }
    const std::string value = text.get<std::string>();
    if (startsWith(value, "#")) {
        return platform::colorFromHexScan(std::string_view(value).substr(1));
    }
    static const std::map<std::string, platform::Color> named = {
        {"black", {0, 0, 0, 1}},    {"white", {1, 1, 1, 1}},      {"gray", {0.5, 0.5, 0.5, 1}},
        {"red", {1, 0, 0, 1}},      {"green", {0, 1, 0, 1}},      {"blue", {0, 0, 1, 1}},
        {"cyan", {0, 1, 1, 1}},     {"yellow", {1, 1, 0, 1}},     {"magenta", {1, 0, 1, 1}},
        {"orange", {1, 0.5, 0, 1}}, {"purple", {0.5, 0, 0.5, 1}}, {"brown", {0.6, 0.4, 0.2, 1}},
        {"clear", {0, 0, 0, 0}},
    };
    const auto found = named.find(lowercased(value));
    return found != named.end() ? found->second : platform::Color::black();
}

// Builds the view first and then fills it through getImage. The view isn't on screen yet;
// startPlayer puts it into the player's overlay.
void StreamingMedia::setImage(const Json& source, const Json& scaleType) {
    Log::info("setimage called");
    std::string scale = "center";
    if (scaleType.is_string()) {
        scale = scaleType.get<std::string>();
    } else {
        Log::info("imagescaletype was NIL");
    }
    // The main view's bounds are preferred; the screen's serve when there is no main controller.
    // startPlayer sets the frame again to fit the overlay.
    platform::Rect frame = platform::Screen::main().bounds();
    if (auto main = viewController()) {
        frame = main->view()->bounds();
    }
    auto view = std::make_shared<BackgroundImageView>(frame);
    view->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                              platform::AutoresizingMask::FlexibleHeight);
    using Mode = BackgroundImageView::ContentMode;
    // The names are compared exactly, so "Fit" or an unknown name falls through to Center, as does
    // a missing scale.
    view->setContentMode(scale == "stretch"         ? Mode::ScaleToFill
                         : scale == "fit"           ? Mode::ScaleAspectFit
                         : scale == "aspectStretch" ? Mode::ScaleAspectFill
                                                    : Mode::Center);
    // Must be set before getImage runs, because getImage takes the view to fill from imageView_.
    imageView_ = view;
    // A source that cannot be read gives no background image.
    if (!source.is_string() || !getImage(source.get<std::string>())) {
        imageView_.reset();
    }
}

// Chooses the loader by the start of the source: a web address, a file in the bundle's www folder,
// a file URL, a data URL, or else a plain path. True means the view is worth keeping: for a web
// address that the download has started, for the others that the picture has been read.
bool StreamingMedia::getImage(const std::string& source) {
    Log::info("getimage called");
    const auto view = imageView_;
    const double scale = platform::Screen::main().scale();
    std::shared_ptr<const platform::Image> image;
    // This prefix covers "https" as well.
    if (startsWith(source, "http")) {
        // Fetched without holding up the window; the picture shows when it arrives.
        const auto url = platform::URL::URLWithString(source);
        if (!url) {
            return false;
        }
        const std::weak_ptr<int> alive = lifetime_;
        // The callback holds the view it was started for rather than reading imageView_, so a
        // picture that arrives after another playback has begun can't land in the newer
        // background. A failed load, or a status of 400 and above, leaves the view without a
        // picture.
        platform::URLLoader::load(platform::URLRequest(*url),
                                  [this, alive, view](const platform::URLLoadResult& result) {
                                      if (alive.expired() || result.error || !result.response ||
                                          result.response->statusCode >= 400) {
                                          return;
                                      }
                                      showImage(view, imageFromBytes(result.body));
                                  });
        return true;
    }
    if (startsWith(source, "www/")) {
        // The source keeps its "www/" part, so "www/img/a.png" is looked up as that path below the
        // bundle folder.
        if (const auto path =
                readablePath((platform::Bundle::mainBundle().bundlePath() / source).string())) {
            image = platform::Image::readFile(*path, scale);
        }
    } else if (startsWith(source, "file://")) {
        const auto url = platform::URL::URLWithString(source);
        if (url && url->isFileURL()) {
            if (const auto path = readablePath(url->filePath().string())) {
                image = platform::Image::readFile(*path, scale);
            }
        }
    } else if (startsWith(source, "data:")) {
        if (const auto bytes = dataURLBytes(source)) {
            image = imageFromBytes(*bytes);
        }
    } else if (const auto path = readablePath(source)) {
        image = platform::Image::readFile(*path, scale);
    }
    showImage(view, image);
    return image != nullptr;
}

void StreamingMedia::showImage(const std::shared_ptr<BackgroundImageView>& view,
                               const std::shared_ptr<const platform::Image>& image) {
    // A null image leaves the view as it is, which lets getImage pass on a failed read without a
    // check of its own.
    if (view && image) {
        view->setImage(image);
        view->layoutIfNeeded();
    }
}

// Returns the resolved path, not the one passed in, so that callers open the very path the read
// permission was checked for. Nothing is returned when the path can't be resolved or may not be
// read.
std::optional<std::string> StreamingMedia::readablePath(const std::string& path) const {
    const auto resolved = platform::SandboxAccess::resolve(path);
    if (!resolved || !platform::SandboxAccess::current().mayRead(*resolved)) {
        return std::nullopt;
    }
    return resolved->string();
}

// Gives the URI to hand to the media player, or nothing with the reason in failure, which play
// sends to the page. Web URLs pass through unchanged; file and relative URLs become a path, must
// pass readablePath, and come back as a file URL of the resolved path.
std::optional<std::string> StreamingMedia::playableURI(const Json& text,
                                                       std::string& failure) const {
    const std::string value = text.is_string() ? text.get<std::string>() : std::string();
    const auto url = platform::URL::URLWithString(value);
    if (!text.is_string() || value.empty() || !url) {
        failure = "The media URL is not valid.";
        return std::nullopt;
    }
    const std::string scheme = lowercased(url->scheme());
    if (scheme == "http" || scheme == "https") {
        if (url->host().value_or("").empty()) {
            failure = "The media URL is not valid.";
            return std::nullopt;
        }
        return value;
    }
    std::filesystem::path path;
    if (scheme == "file") {
        const std::string host = url->host().value_or("");
        // A file URL may have no host or "localhost", in any letter case. Another host would name
        // a file on a different machine, and dropping the host would open a local file of the same
        // path instead.
        if (!host.empty() && lowercased(host) != "localhost") {
            failure = "The media URL is not valid.";
            return std::nullopt;
        }
        path = url->filePath();
    } else if (scheme.empty()) {
        // A relative URL names a file of the application's web folder.
        const auto main = viewController();
        const std::string www = main ? main->wwwFolderName() : std::string("www");
        // With the folder name "www", "audio/a.mp3" becomes www/audio/a.mp3 inside the bundle.
        path = platform::Bundle::mainBundle().bundlePath() / www / url->path();
    } else {
        failure = "Media URLs of the scheme \"" + url->scheme() + "\" cannot be played.";
        return std::nullopt;
    }
    const auto readable = readablePath(path.string());
    if (!readable) {
        failure = "The application may not read the media file.";
        return std::nullopt;
    }
    return platform::URL::fileURLWithPath(*readable).absoluteString();
}

// Creates the media player, picks a controller for the orientation, connects the two and presents
// the controller. Playback starts in the presentation's completion, not here. The observer is
// attached before preroll, so a failure while the media is being opened is reported too.
void StreamingMedia::startPlayer(const std::string& uri) {
    Log::info("startplayer called");
    if (movie_) {
        movie_->removeObserver(movieObserver_);
    }
    movie_ = MediaPlayer::create(uri);
    const std::weak_ptr<int> alive = lifetime_;
    const MediaPlayer* player = movie_.get();
    movieObserver_ = movie_->addObserver([this, alive, player](MediaPlayer::Event event) {
        // An event from a player that has since been replaced or cleaned up must not end the
        // current playback, so the observer compares its own player with movie_. The raw pointer
        // serves for this comparison and is used further only when it equals movie_.
        if (alive.expired() || movie_.get() != player) {
            return;
        }
        if (event == MediaPlayer::Event::Ended) {
            moviePlayBackDidFinish(std::nullopt);
        } else if (event == MediaPlayer::Event::Failed) {
            moviePlayBackDidFinish(player->failureText());
        }
    });

    std::shared_ptr<platform::PlayerViewController> controller;
    if (mOrientation_ == "landscape") {
        controller = std::make_shared<LandscapeAVPlayerViewController>();
    } else if (mOrientation_ == "portrait") {
        controller = std::make_shared<PortraitAVPlayerViewController>();
    } else {
        controller = std::make_shared<platform::PlayerViewController>();
    }
    moviePlayer_ = controller;

    // Nothing may swipe the player away, zoom or turn it.
    const auto content = controller->contentView();
    // A copy of the list, because the loop removes recognizers from the view while it walks
    // through them.
    const auto recognizers = content->gestureRecognizers();
    for (const auto& recognizer : recognizers) {
        const char* kind = nullptr;
        if (dynamic_cast<platform::LongPressGestureRecognizer*>(recognizer.get()) != nullptr) {
            kind = "LongPressGestureRecognizer";
        } else if (dynamic_cast<platform::SwipeGestureRecognizer*>(recognizer.get()) != nullptr) {
            kind = "SwipeGestureRecognizer";
        }
        if (kind != nullptr) {
            Log::info("gesture loop {}", kind);
            content->removeGestureRecognizer(recognizer);
        }
    }

    controller->setPlayer(movie_);
    // Decoding starts while the player slides in, at the size its view shows; playback
    // when it is in place.
    movie_->preroll();
    controller->setShowsPlaybackControls(controls_);
    controller->setUpdatesNowPlayingInfoCenter(true);
    controller->setEntersFullScreenWhenPlaybackBegins(true);
    // Captures no pointer to the controller: the controller keeps this handler, and a shared
    // pointer to itself inside it would keep it alive for good.
    controller->setDoneHandler([this, alive] {
        if (!alive.expired()) {
            closedByViewer();
        }
    });

    const auto main = viewController();
    // Presenting needs a main view that is in a window. The player already exists here, so cleanup
    // takes it down before the call fails.
    if (!main || !main->view()->window()) {
        cleanup();
        sendFinal(VLRPluginResult::resultWithStatusMessageAsString(
            VLRCommandStatus::Error, "The player cannot be shown: the application has no window."));
        return;
    }
    const bool audio = videoType_ == "AUDIO";
    if (audio) {
        const auto overlay = controller->contentOverlayView();
        if (imageView_) {
            // The view was sized for the main view; the overlay it goes into may have other
            // bounds.
            imageView_->setFrame(overlay->bounds());
            overlay->addSubview(imageView_);
        }
        overlay->setBackgroundColor(backgroundColor_);
    }
    // The completion keeps its own reference to compare with movie_. If the playback was cleaned
    // up or replaced while the presentation was waiting, the two differ and nothing starts
    // playing.
    const auto movie = movie_;
    const std::weak_ptr<VLRViewController> weakMain = main;
    main->presentViewController(
        controller, true, [this, alive, movie, controller, audio, weakMain] {
            if (alive.expired() || movie_ != movie) {
                return;
            }
            // Audio also joins the main view, once presented: a view already in the window
            // could not be presented (a presentation may wait for an earlier dismissal).
            if (auto mainController = weakMain.lock(); audio && mainController) {
                mainController->view()->addSubview(controller->view());
            }
            movie->play();
        });
}

// No error text means the media reached its end; an empty text still counts as a failure and is
// reported as "Unknown error.". A failure closes the player whatever shouldAutoClose_ says. After
// a normal end with auto close off, the player stays up and the call stays pending until the
// viewer closes it or another call takes over.
void StreamingMedia::moviePlayBackDidFinish(const std::optional<std::string>& errorText) {
    Log::info("Playback did finish with auto close being {:d}, and error message being {}",
              shouldAutoClose_ ? 1 : 0, errorText ? *errorText : std::string("(null)"));
    std::optional<std::string> message;
    if (errorText) {
        message = errorText->empty() ? std::string("Unknown error.") : *errorText;
        Log::info("Playback failed: {}", *message);
    }
    if (shouldAutoClose_ || message) {
        // The player goes before the answer is sent, so a new play call that the answer sets off
        // in the page doesn't meet the old player.
        cleanup();
        sendFinal(message
                      ? VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::Error,
                                                                         *message)
                      : VLRPluginResult::resultWithStatusMessageAsBool(VLRCommandStatus::OK, true));
    }
}

// Closing the player by hand counts as success: the page gets the same OK as for a playback that
// ran to its end.
void StreamingMedia::closedByViewer() {
    cleanup();
    sendFinal(VLRPluginResult::resultWithStatusMessageAsBool(VLRCommandStatus::OK, true));
}

// Takes down whatever exists of the current playback; each part is checked first, so a second
// call, or one with nothing playing, does no harm. It doesn't answer the page: callers use
// sendFinal for that, or clear callbackId_ as onReset does.
void StreamingMedia::cleanup() {
    Log::info("Clean up called");
    imageView_.reset();
    backgroundColor_.reset();
    if (movie_) {
        // Removed before the pause and dismissal below, so that nothing they cause is reported as
        // the end of the playback.
        movie_->removeObserver(movieObserver_);
        movieObserver_ = 0;
    }
    if (moviePlayer_) {
        // The controller has no player while audio runs in the background, since
        // appDidEnterBackground took it away; the pause through movie_ further down covers that
        // case.
        if (const auto& player = moviePlayer_->player()) {
            player->pause();
        }
        // Moved into a local first: moviePlayer_ is already empty if the dismissal leads back into
        // this class, and the controller stays alive until this block is done with it.
        const auto controller = std::move(moviePlayer_);
        moviePlayer_.reset();
        if (controller->presentingViewController()) {
            controller->dismissViewControllerAnimated(true);
        } else {
            // Its presentation may still wait for an earlier player to slide away.
            controller->dismissViewControllerAnimated(false);
            if (controller->isViewLoaded()) {
                controller->view()->removeFromSuperview();
            }
        }
        // The presentation's completion may still hold the controller, so it is made to let go of
        // the media player here.
        controller->setPlayer(nullptr);
    }
    if (movie_) {
        movie_->pause();
        movie_.reset();
    }
}

// Takes the player away from the controller for audio but doesn't pause it: movie_ still owns it,
// so the sound isn't stopped here. A video is left as it is.
void StreamingMedia::appDidEnterBackground() {
    Log::info("appDidEnterBackground");
    if (moviePlayer_ && movie_ && videoType_ == "AUDIO") {
        moviePlayer_->setPlayer(nullptr);
        Log::info("did set player layer to nil");
    }
}

// Gives the controller back the player that appDidEnterBackground took away. The application also
// becomes active when nothing is playing, for which the members are checked.
void StreamingMedia::appDidBecomeActive() {
    Log::info("appDidBecomeActive");
    if (moviePlayer_ && movie_ && videoType_ == "AUDIO") {
        moviePlayer_->setPlayer(movie_);
        Log::info("did reinstate playerlayer");
    }
}

// Makes this the pending call. If call A is playing and call B arrives, A is answered with OK and
// true, and B's id is stored. The answer has to come before the assignment, because sendFinal
// sends to the id held in callbackId_ and empties it.
void StreamingMedia::takeCallback(const std::optional<std::string>& callbackId) {
    if (callbackId_ && callbackId_ != callbackId) {
        // The earlier call's playback is over as far as it is concerned.
        sendFinal(VLRPluginResult::resultWithStatusMessageAsBool(VLRCommandStatus::OK, true));
    }
    callbackId_ = callbackId;
}

void StreamingMedia::sendFinal(const VLRPluginResult& result) {
    // The id is taken out before sending, so a pending call gets at most one final answer: a
    // second sendFinal, or one after onReset, finds no id and returns.
    const auto callbackId = std::exchange(callbackId_, std::nullopt);
    if (!callbackId) {
        return;
    }
    if (auto delegate = commandDelegate()) {
        delegate->sendPluginResult(result, *callbackId);
    }
}

}  // namespace vellora
