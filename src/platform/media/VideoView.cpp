#include "platform/media/VideoView.h"

#include <cmath>
#include <utility>

namespace vellora::platform {

VideoView::VideoView(Rect frame) : View(frame) {
    setBackgroundColor(Color::black());
    offerVideoWidgetsToThePresenter();
}

VideoView::~VideoView() {
    if (player_) {
        player_->removeObserver(observer_);
    }
}

void VideoView::setPlayer(std::shared_ptr<MediaPlayer> player) {
    if (player == player_) {
        return;
    }
    if (player_) {
        player_->removeObserver(observer_);
        observer_ = 0;
    }
    player_ = std::move(player);
    if (player_) {
        if (areaWidth_ > 0 && areaHeight_ > 0) {
            player_->setVideoArea(areaWidth_, areaHeight_);
        } else {
            // Until the widget has drawn and said its area, the view's own size (a pixel a
            // point) is the best guess: the first picture should not need a renegotiation.
            const Size size = bounds().size;
            player_->setVideoArea(static_cast<int>(std::lround(size.width)),
                                  static_cast<int>(std::lround(size.height)));
        }
        // The observer goes with this view (destructor), so `this` outlives it.
        observer_ = player_->addObserver([this](MediaPlayer::Event event) {
            if (event == MediaPlayer::Event::Frame) {
                show(player_->currentFrame());
            }
        });
    }
    show(player_ ? player_->currentFrame() : nullptr);
    announce(ViewChange::Content);
}

void VideoView::setDisplayArea(int width, int height) {
    areaWidth_ = width;
    areaHeight_ = height;
    if (player_) {
        player_->setVideoArea(width, height);
    }
}

void VideoView::setFrameListener(FrameListener listener) {
    listener_ = std::move(listener);
    if (listener_ && player_) {
        listener_(player_->currentFrame());
    }
}

void VideoView::show(const std::shared_ptr<const VideoFrame>& frame) {
    if (frame) {
        ++framesShown_;
    }
    if (listener_) {
        listener_(frame);
    }
}

}  // namespace vellora::platform
