#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace vellora::platform {

// A view that shows a PNG image file scaled to its bounds. The model keeps the file
// and the image's size in pixels; the presenter reads and draws the pixels.
class ImageView : public View {
  public:
    // A view sized to the image (pixels over the screen's scale, in points), or nothing
    // when the file is not a readable PNG image.
    static std::shared_ptr<ImageView> imageViewWithContentsOfFile(
        const std::filesystem::path& path);

    ImageView(std::filesystem::path path, Size pixelSize);

    const std::filesystem::path& imagePath() const { return path_; }
    Size imagePixelSize() const { return pixelSize_; }

    // The width and height a PNG file's header gives, or nothing.
    static std::optional<Size> pngPixelSize(const std::filesystem::path& path);

  private:
    std::filesystem::path path_;
    Size pixelSize_;
};

}  // namespace vellora::platform
