#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/MediaPlayer.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/ViewController.h"

namespace vellora::platform {

class Button;
class Label;
class Slider;
class Timer;
class ToolbarView;
class VideoView;

// A full-screen player for one MediaPlayer: the video fills the content view (black
// behind it), an overlay above the video takes what the application lays over it (a
// background picture for audio), and two bars carry the controls: Done at the top;
// play/pause, elapsed time, a position slider and the remaining time at the bottom.
// A tap on the content shows or hides the bars; a swipe down closes the player as Done
// does. Presented modally; subclasses narrow the orientations. Main thread only.
class PlayerViewController : public ViewController {
  public:
    PlayerViewController();
    ~PlayerViewController() override;

    const std::shared_ptr<MediaPlayer>& player() const { return player_; }
    // Null detaches the view from the player, which plays on.
    void setPlayer(std::shared_ptr<MediaPlayer> player);

    bool showsPlaybackControls() const { return showsPlaybackControls_; }
    void setShowsPlaybackControls(bool shows);
    // Keeps NowPlayingInfoCenter's entry up to date while this controller shows a player.
    bool updatesNowPlayingInfoCenter() const { return updatesNowPlayingInfo_; }
    void setUpdatesNowPlayingInfoCenter(bool updates) { updatesNowPlayingInfo_ = updates; }
    // The player is always presented full screen here; the flag is kept as set.
    bool entersFullScreenWhenPlaybackBegins() const { return entersFullScreen_; }
    void setEntersFullScreenWhenPlaybackBegins(bool enters) { entersFullScreen_ = enters; }

    // The orientation the interface turns to when the player appears in one it does not
    // support; the current one by default.
    InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;

    // Done (or the swipe) runs the handler; without one the player dismisses itself.
    void setDoneHandler(std::function<void()> handler) { doneHandler_ = std::move(handler); }
    void done();

    std::shared_ptr<View> contentView();
    std::shared_ptr<View> contentOverlayView();
    std::shared_ptr<VideoView> videoView();
    std::shared_ptr<ToolbarView> topBar();
    std::shared_ptr<ToolbarView> bottomBar();
    std::shared_ptr<Button> doneButton();
    std::shared_ptr<Button> playPauseButton();
    std::shared_ptr<Slider> positionSlider();
    std::shared_ptr<Label> elapsedLabel();
    std::shared_ptr<Label> remainingLabel();
    // Whether the bars show now (controls wanted and not hidden by a tap).
    bool controlsVisible() const;

    // "m:ss", or "h:mm:ss" from an hour on; negative and NaN read as 0.
    static std::string formatTime(double seconds);

    // Escape is Done, Space plays or pauses, the arrows seek by kSeekStep seconds.
    bool keyPressed(Key key) override;
    static constexpr double kSeekStep = 5;

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Reads the player's position and state into the controls (and the now-playing entry).
    void refreshControls();

  private:
    struct Parts;

    void updateBars();
    void togglePlayback();

    std::unique_ptr<Parts> parts_;
    std::shared_ptr<MediaPlayer> player_;
    MediaPlayer::ObserverId observer_ = 0;
    bool showsPlaybackControls_ = true;
    bool barsHiddenByTap_ = false;
    bool updatesNowPlayingInfo_ = true;
    bool entersFullScreen_ = true;
    std::function<void()> doneHandler_;
    std::unique_ptr<Timer> refreshTimer_;
    std::optional<std::string> publishedURL_;
};

}  // namespace vellora::platform
