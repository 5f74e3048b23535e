#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace vellora::platform {

class Image;

// A view that shows a PNG image file, or an image in memory, scaled to its bounds. The
// model keeps the file and the image's size in pixels (or the image itself); the
// presenter reads and draws the pixels. An image in memory is drawn instead of the file.
class ImageView : public View {
  public:
    // No image yet.
    explicit ImageView(Rect frame = {});

    // A view sized to the image (pixels over the screen's scale, in points), or nothing
    // when the file is not a readable PNG image.
    static std::shared_ptr<ImageView> imageViewWithContentsOfFile(
        const std::filesystem::path& path);

    ImageView(std::filesystem::path path, Size pixelSize);

    const std::filesystem::path& imagePath() const { return path_; }
    Size imagePixelSize() const { return pixelSize_; }

    // Announces ViewChange::Image when the image changes; nothing clears it.
    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);

    // The width and height a PNG file's header gives, or nothing.
    static std::optional<Size> pngPixelSize(const std::filesystem::path& path);

  private:
    std::filesystem::path path_;
    Size pixelSize_;
    std::shared_ptr<const Image> image_;
};

}  // namespace vellora::platform
