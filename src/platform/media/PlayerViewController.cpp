/*
 * Builds the player's screen and keeps its controls in step with a MediaPlayer. loadView makes the
 * views and wires the buttons, slider and gestures. From then on, user input acts on the player,
 * and refreshControls reads the player's state back into the controls. Refreshes come from three
 * sides: after input handled here, from the player's observer, and from a repeating timer that
 * runs while the view is shown. The player can be set before or after the view is loaded, so
 * parts_ may still be null and code that can run early checks it. Callbacks hold the controller
 * weakly, which keeps them from prolonging its life.
 */
#include "platform/media/PlayerViewController.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/Timer.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/VideoView.h"
#include "platform/ui/Application.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ToolbarView.h"

namespace vellora::platform {

namespace {

// Room for a 44-point control with 6 points above and below. The safe area inset is added on top
// of this where the bars are made.
constexpr double kBarHeight = 56;
constexpr Color kBarColor{0.08, 0.08, 0.08, 0.8};

// The query and fragment are cut first, so a slash inside them is not taken for the last path
// separator: "media/clip.mp4?from=a/b" gives "clip.mp4". A path that ends in a slash gives an
// empty string.
std::string lastPathComponent(const std::string& uri) {
    const auto end = uri.find_first_of("?#");
    const std::string path = uri.substr(0, end);
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Held through a pointer that stays null until loadView has built the whole set, so a non-null
// parts_ means that every member here is set.
struct PlayerViewController::Parts {
    std::shared_ptr<View> content;
    std::shared_ptr<VideoView> video;
    std::shared_ptr<View> overlay;
    std::shared_ptr<ToolbarView> topBar;
    std::shared_ptr<ToolbarView> bottomBar;
    std::shared_ptr<Button> done;
    std::shared_ptr<Button> playPause;
    std::shared_ptr<Slider> slider;
    std::shared_ptr<Label> elapsed;
    std::shared_ptr<Label> remaining;
};

// Defined here, like the destructor, because the header only declares Parts and Timer, and the
// unique_ptr members need the complete types to destroy them.
PlayerViewController::PlayerViewController() = default;

// The player is shared and may live on, so the observer must not stay behind on it.
PlayerViewController::~PlayerViewController() {
    if (player_) {
        player_->removeObserver(observer_);
    }
}

void PlayerViewController::loadView() {
    const Rect bounds = Screen::main().bounds();
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::black());
    root->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    const unsigned fill = AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight;
    const double width = bounds.width();
    const double height = bounds.height();

    auto parts = std::make_unique<Parts>();
    parts->content = std::make_shared<View>(bounds);
    parts->content->setAutoresizingMask(fill);
    parts->video = std::make_shared<VideoView>(bounds);
    parts->video->setAutoresizingMask(fill);
    // Neither the video nor the overlay takes touches itself; the tap and swipe recognizers sit on
    // the content view beneath them.
    parts->video->setUserInteractionEnabled(false);
    parts->overlay = std::make_shared<View>(bounds);
    parts->overlay->setAutoresizingMask(fill);
    parts->overlay->setUserInteractionEnabled(false);
    root->addSubview(parts->content);
    parts->content->addSubview(parts->video);
    // Added after the video so that it lies above it. The bars go into the root rather than the
    // content, which keeps them out of the view that carries the tap and swipe recognizers.
    parts->content->addSubview(parts->overlay);

    const double top = Screen::main().safeAreaInsets().top;
    // The bar reaches up under the safe area inset while its button stays below it: with an inset
    // of 20 the bar is 76 high and the button spans 26 to 70.
    parts->topBar = std::make_shared<ToolbarView>(Rect{{0, 0}, {width, top + kBarHeight}});
    parts->topBar->setBackgroundColor(kBarColor);
    parts->topBar->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                       AutoresizingMask::FlexibleBottomMargin);
    parts->done = std::make_shared<Button>(Rect{{8, top + 6}, {72, 44}});
    parts->done->setTitle("Done");
    parts->done->setTitleColor(Color::white(), ControlState::Normal);
    parts->topBar->addSubview(parts->done);
    root->addSubview(parts->topBar);

    const double bottom = Screen::main().safeAreaInsets().bottom;
    // Here the inset extends the bar downwards, so the controls keep their offset of 6 from the
    // bar's top edge.
    const double barHeight = kBarHeight + bottom;
    parts->bottomBar =
        std::make_shared<ToolbarView>(Rect{{0, height - barHeight}, {width, barHeight}});
    parts->bottomBar->setBackgroundColor(kBarColor);
    parts->bottomBar->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                          AutoresizingMask::FlexibleTopMargin);
    parts->playPause = std::make_shared<Button>(Rect{{8, 6}, {64, 44}});
    parts->playPause->setTitle("Play");
    parts->playPause->setTitleColor(Color::white(), ControlState::Normal);
    parts->elapsed = std::make_shared<Label>(Rect{{76, 6}, {56, 44}});
    parts->remaining = std::make_shared<Label>(Rect{{width - 64, 6}, {56, 44}});
    parts->remaining->setAutoresizingMask(AutoresizingMask::FlexibleLeftMargin);
    for (const auto& label : {parts->elapsed, parts->remaining}) {
        label->setTextColor(Color::white());
        label->setFontSize(13);
        label->setTextAlignment(TextAlignment::Center);
    }
    // Fills the space between the two time labels with a gap of 4 on each side. At a width of 400
    // it runs from 136 to 332, and the remaining label starts at 336. Below a width of 204 the
    // result would be negative, hence the floor of 0.
    parts->slider = std::make_shared<Slider>(Rect{{136, 6}, {std::max(0.0, width - 204), 44}});
    parts->slider->setAutoresizingMask(AutoresizingMask::FlexibleWidth);
    // The element type is spelled out because the pointers are of different classes and have to
    // convert to View before they can share a list.
    for (const auto& view : std::initializer_list<std::shared_ptr<View>>{
             parts->playPause, parts->elapsed, parts->slider, parts->remaining}) {
        parts->bottomBar->addSubview(view);
    }
    root->addSubview(parts->bottomBar);

    // The controls live as long as this controller; their actions reach it weakly.
    const std::weak_ptr<ViewController> weak = weak_from_this();
    // A strong capture would form a cycle: the controller owns the parts, and the parts own their
    // actions. The controller must already be owned by a shared_ptr when loadView runs; otherwise
    // the weak pointer is empty and every action does nothing.
    auto self = [weak] { return std::static_pointer_cast<PlayerViewController>(weak.lock()); };
    parts->done->addTarget(ControlEvent::TouchUpInside, [self](Control&, unsigned) {
        if (auto controller = self()) {
            controller->done();
        }
    });
    parts->playPause->addTarget(ControlEvent::TouchUpInside, [self](Control&, unsigned) {
        if (auto controller = self()) {
            controller->togglePlayback();
        }
    });
    parts->slider->addTarget(ControlEvent::ValueChanged, [self](Control& control, unsigned) {
        auto controller = self();
        if (controller && controller->player_) {
            // The slider's value is already in seconds, since refreshControls sets its range from
            // 0 to the duration.
            controller->player_->seek(static_cast<Slider&>(control).value());
            controller->refreshControls();
        }
    });
    parts->content->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([self](GestureRecognizer& recognizer) {
            auto controller = self();
            if (controller && recognizer.state() == GestureRecognizerState::Ended) {
                controller->barsHiddenByTap_ = !controller->barsHiddenByTap_;
                controller->updateBars();
            }
        }));
    auto swipe = std::make_shared<SwipeGestureRecognizer>([self](GestureRecognizer& recognizer) {
        auto controller = self();
        if (controller && recognizer.state() == GestureRecognizerState::Ended) {
            controller->done();
        }
    });
    swipe->setDirection(SwipeDirection::Down);
    parts->content->addGestureRecognizer(swipe);

    // Must come before the calls below: updateBars dereferences parts_, and refreshControls
    // returns early while it is null.
    parts_ = std::move(parts);
    // Hands over a player set before the view existed; setPlayer could only store it then.
    parts_->video->setPlayer(player_);
    setView(root);
    updateBars();
    refreshControls();
}

std::shared_ptr<View> PlayerViewController::contentView() {
    // Called for its effect: the accessors rely on it to have the view loaded, as parts_ is null
    // before that.
    view();
    return parts_->content;
}
std::shared_ptr<View> PlayerViewController::contentOverlayView() {
    view();
    return parts_->overlay;
}
std::shared_ptr<VideoView> PlayerViewController::videoView() {
    view();
    return parts_->video;
}
std::shared_ptr<ToolbarView> PlayerViewController::topBar() {
    view();
    return parts_->topBar;
}
std::shared_ptr<ToolbarView> PlayerViewController::bottomBar() {
    view();
    return parts_->bottomBar;
}
std::shared_ptr<Button> PlayerViewController::doneButton() {
    view();
    return parts_->done;
}
std::shared_ptr<Button> PlayerViewController::playPauseButton() {
    view();
    return parts_->playPause;
}
std::shared_ptr<Slider> PlayerViewController::positionSlider() {
    view();
    return parts_->slider;
}
std::shared_ptr<Label> PlayerViewController::elapsedLabel() {
    view();
    return parts_->elapsed;
}
std::shared_ptr<Label> PlayerViewController::remainingLabel() {
    view();
    return parts_->remaining;
}

// The two flags are kept apart, so switching the controls on again does not undo a hide by tap.
bool PlayerViewController::controlsVisible() const {
    return showsPlaybackControls_ && !barsHiddenByTap_;
}

// Setting the same player again is a no-op, which avoids a needless detach and reattach. The old
// observer is removed before player_ changes, because its id belongs to the old player. The old
// player is neither paused nor stopped.
void PlayerViewController::setPlayer(std::shared_ptr<MediaPlayer> player) {
    if (player == player_) {
        return;
    }
    if (player_) {
        player_->removeObserver(observer_);
        observer_ = 0;
    }
    player_ = std::move(player);
    if (player_) {
        const std::weak_ptr<ViewController> weak = weak_from_this();
        observer_ = player_->addObserver([weak](MediaPlayer::Event event) {
            // Frame events arrive with the pictures, far more often than the controls need to
            // change.
            if (event == MediaPlayer::Event::Frame || event == MediaPlayer::Event::Buffering) {
                return;
            }
            if (auto controller = std::static_pointer_cast<PlayerViewController>(weak.lock())) {
                controller->refreshControls();
            }
        });
    }
    if (parts_) {
        parts_->video->setPlayer(player_);
        refreshControls();
    }
}

void PlayerViewController::setShowsPlaybackControls(bool shows) {
    showsPlaybackControls_ = shows;
    if (parts_) {
        updateBars();
    }
}

// Needs parts_ to be set; callers make sure of that.
void PlayerViewController::updateBars() {
    const bool hidden = !controlsVisible();
    parts_->topBar->setHidden(hidden);
    parts_->bottomBar->setHidden(hidden);
}

InterfaceOrientation PlayerViewController::preferredInterfaceOrientationForPresentation() const {
    return Screen::main().interfaceOrientation();
}

void PlayerViewController::done() {
    // A handler replaces the dismissal, so closing the player is then up to the handler.
    if (doneHandler_) {
        doneHandler_();
    } else {
        dismissViewControllerAnimated(true);
    }
}

// Returns true for the keys it claims, and the arrows stay claimed even when there is no player to
// seek.
bool PlayerViewController::keyPressed(Key key) {
    switch (key) {
        case Key::Escape:
            done();
            return true;
        case Key::Space:
            togglePlayback();
            return true;
        case Key::Left:
        case Key::Right: {
            if (!player_) {
                return true;
            }
            const double step = key == Key::Left ? -kSeekStep : kSeekStep;
            // The target is held within the media: from 3 seconds, Left gives -2 and seeks to 0;
            // from 58 of 60, Right gives 63 and seeks to 60. With an unknown duration there is no
            // upper limit.
            double target = std::max(0.0, player_->position() + step);
            if (const auto length = player_->duration()) {
                target = std::min(target, *length);
            }
            player_->seek(target);
            refreshControls();
            return true;
        }
        default:
            return false;
    }
}

void PlayerViewController::togglePlayback() {
    if (!player_) {
        return;
    }
    if (player_->isPlaying()) {
        player_->pause();
    } else {
        player_->play();
    }
    refreshControls();
}

void PlayerViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Shown in an orientation it does not take, the player turns the interface.
    const auto current = Screen::main().interfaceOrientation();
    // The preferred orientation defaults to the current one, so a subclass that narrows the
    // supported orientations must override it too for this call to turn anything.
    if ((supportedInterfaceOrientations() & InterfaceOrientationMask::of(current)) == 0) {
        Application::shared().simulateRotate(preferredInterfaceOrientationForPresentation());
    }
    const std::weak_ptr<ViewController> weak = weak_from_this();
    // The position advances between player events, so it is polled four times a second. The timer
    // belongs to the controller and therefore captures it weakly.
    refreshTimer_ = std::make_unique<Timer>(std::chrono::milliseconds(250), true, [weak] {
        if (auto controller = std::static_pointer_cast<PlayerViewController>(weak.lock())) {
            controller->refreshControls();
        }
    });
    refreshControls();
}

void PlayerViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    refreshTimer_.reset();
    // The entry this player wrote goes with it (the player may be detached by now).
    auto& center = NowPlayingInfoCenter::defaultCenter();
    // The URL is compared so that an entry written since by someone else for other media stays in
    // place.
    if (publishedURL_ && center.nowPlayingInfo() &&
        center.nowPlayingInfo()->url == *publishedURL_) {
        center.setNowPlayingInfo(std::nullopt);
    }
    publishedURL_.reset();
}

void PlayerViewController::refreshControls() {
    if (!parts_) {
        return;
    }
    const bool playing = player_ && player_->isPlaying();
    const double position = player_ ? player_->position() : 0;
    const auto duration = player_ ? player_->duration() : std::nullopt;
    parts_->playPause->setTitle(playing ? "Pause" : "Play");
    parts_->playPause->setEnabled(player_ && player_->state() != MediaPlayer::State::Failed);
    // Without a known duration there is nothing to seek within, so the slider is disabled and its
    // range collapses to 0.
    parts_->slider->setEnabled(duration.has_value());
    // While the user drags the thumb, the player's position must not pull it back; the labels
    // still update.
    if (!parts_->slider->isTracking()) {
        parts_->slider->setRange(0, duration.value_or(0));
        parts_->slider->setValue(position);
    }
    parts_->elapsed->setText(formatTime(position));
    // Both times are rounded down separately: at 65.4 of 200 seconds they read "1:05" and "-2:14",
    // a second short of the total. A position past the end reads "-0:00".
    parts_->remaining->setText(duration
                                   ? std::string(1, '-').append(formatTime(*duration - position))
                                   : std::string("--:--"));
    if (updatesNowPlayingInfo_ && player_ && appearanceState() == AppearanceState::Appeared) {
        NowPlayingInfo info;
        info.title = lastPathComponent(player_->uri());
        info.url = player_->uri();
        // False until the first picture has been delivered; a later refresh corrects it.
        info.isVideo = player_->framesDelivered() > 0;
        info.elapsedSeconds = position;
        info.durationSeconds = duration;
        info.playbackRate = playing ? 1 : 0;
        // Remembered so that viewDidDisappear can recognise this entry even after the player has
        // been detached.
        publishedURL_ = info.url;
        NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(info);
    }
}

std::string PlayerViewController::formatTime(double seconds) {
    // Infinity reads as 0 too. The check must precede the cast below, since converting a
    // non-finite value to an integer is undefined.
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    // Fractions are dropped, so 59.9 gives "0:59". For 3725.9 the total is 3725, which splits into
    // 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05".
    const auto total = static_cast<long long>(std::floor(seconds));
    const long long hours = total / 3600;
    const long long minutes = (total / 60) % 60;
    const long long secs = total % 60;
    if (hours > 0) {
        return fmt::format("{}:{:02}:{:02}", hours, minutes, secs);
    }
    return fmt::format("{}:{:02}", minutes, secs);
}

}  // namespace vellora::platform
