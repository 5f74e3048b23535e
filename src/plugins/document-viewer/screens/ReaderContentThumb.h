#pragma once

#include <memory>

#include "plugins/document-viewer/screens/ReaderThumbView.h"

namespace vellora {

// The thumbnail under a page while its tiles arrive: the image fills the view keeping
// its aspect ratio (cropped, not letterboxed) and is clipped to the view.
class ReaderContentThumb : public ReaderThumbView {
  public:
    // Factory: a new, laid-out view, in a shared pointer.
    static std::shared_ptr<ReaderContentThumb> initWithFrame(platform::Rect frame);
    explicit ReaderContentThumb(platform::Rect frame);

    void showImage(std::shared_ptr<const platform::Image> image) override;
    void layoutSubviews() override;

    // The image's frame that fills bounds of the given size, centred.
    static platform::Rect aspectFillRect(platform::Size imageSize, platform::Size bounds);
};

}  // namespace vellora
