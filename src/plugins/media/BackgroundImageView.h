#pragma once

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace vellora {

// The picture behind an audio player: an image fitted into the view by a content mode,
// the overflow cut at the view's edges.
class BackgroundImageView : public platform::View {
  public:
    enum class ContentMode {
        ScaleToFill,      // fills the view, aspect ratio ignored
        ScaleAspectFit,   // the whole image, aspect ratio kept
        ScaleAspectFill,  // fills the view, aspect ratio kept, cropped
        Center,           // its own size, centred
    };

    explicit BackgroundImageView(platform::Rect frame = {});

    const std::shared_ptr<const platform::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const platform::Image> image);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);

    // Where the image shows, in this view's bounds.
    platform::Rect imageFrame() const;

    void layoutSubviews() override;

  private:
    std::shared_ptr<const platform::Image> image_;
    ContentMode contentMode_ = ContentMode::Center;
    std::shared_ptr<platform::ImageView> imageView_;
};

}  // namespace vellora
