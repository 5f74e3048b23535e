#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/media/MediaPlayer.h"
#include "platform/ui/View.h"

namespace vellora::platform {

// Shows a media player's pictures at its frame, scaled to fit, keeping their aspect
// ratio. The model only passes the newest picture on; the presenter embeds a toolkit
// widget that draws it. Without a player it shows its background. Main thread only.
class VideoView : public View {
  public:
    using FrameListener = std::function<void(const std::shared_ptr<const VideoFrame>&)>;

    explicit VideoView(Rect frame = {});
    ~VideoView() override;

    const std::shared_ptr<MediaPlayer>& player() const { return player_; }
    // Announces ViewChange::Content; the new player's newest picture is passed on at once.
    void setPlayer(std::shared_ptr<MediaPlayer> player);

    // Pictures passed to the listener since the view was made.
    std::uint64_t framesShown() const { return framesShown_; }

    // Platform internal: the presenter's widget hears each picture (null: no player).
    void setFrameListener(FrameListener listener);
    // Platform internal: the presenter's widget says the area, in pixels, it shows the
    // pictures in; the player (this one and any later one) decodes to fit it. Until then
    // the view's size in points stands in for it.
    void setDisplayArea(int width, int height);
    // Platform internal: keeps the presenter's widget as long as the view.
    std::shared_ptr<void>& nativeWidgetHolder() { return nativeWidget_; }

  private:
    void show(const std::shared_ptr<const VideoFrame>& frame);

    std::shared_ptr<MediaPlayer> player_;
    MediaPlayer::ObserverId observer_ = 0;
    FrameListener listener_;
    std::uint64_t framesShown_ = 0;
    int areaWidth_ = 0;
    int areaHeight_ = 0;
    std::shared_ptr<void> nativeWidget_;
};

// Defined with the toolkit widget: lets the presenter embed video views.
void offerVideoWidgetsToThePresenter();

}  // namespace vellora::platform
