/*
 * Reads a PNG's pixel size from its first bytes and builds image views from it, without decoding
 * pixels. The factory checks the header first, so a file that fails gives no view at all; one that
 * passes gives a view holding the path and pixel size, framed in points. An image in memory takes
 * a separate route through the setter, which stores the pointer and announces the change.
 */
#include "platform/ui/ImageView.h"

#include <array>
#include <cstdint>
#include <fstream>

#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace vellora::platform {

std::optional<Size> ImageView::pngPixelSize(const std::filesystem::path& path) {
    // Signature, then the IHDR chunk: length, "IHDR", width and height (big-endian).
    static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                                '\r', '\n', 0x1A, '\n'};
    // The 24 bytes are the signature (0 to 7), the chunk length (8 to 11), the chunk type (12 to
    // 15), the width (16 to 19) and the height (20 to 23).
    std::array<unsigned char, 24> head{};
    std::ifstream file(path, std::ios::binary);
    // A file that can't be opened and one shorter than 24 bytes both fail here, since a short read
    // sets the stream's fail bit.
    if (!file.read(reinterpret_cast<char*>(head.data()), head.size())) {
        return std::nullopt;
    }
    if (!std::equal(kSignature.begin(), kSignature.end(), head.begin()) ||
        std::string_view(reinterpret_cast<const char*>(head.data()) + 12, 4) != "IHDR") {
        return std::nullopt;
    }
    const auto word = [&head](std::size_t at) {
        // Each byte is widened before its shift, so a high first byte can't overflow a signed int.
        // Bytes 0, 0, 1, 2 give 258.
        return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
               (std::uint32_t{head[at + 2]} << 8) | std::uint32_t{head[at + 3]};
    };
    const std::uint32_t width = word(16);
    const std::uint32_t height = word(20);
    if (width == 0 || height == 0) {
        return std::nullopt;
    }
    return Size{static_cast<double>(width), static_cast<double>(height)};
}

std::shared_ptr<ImageView> ImageView::imageViewWithContentsOfFile(
    const std::filesystem::path& path) {
    const auto pixels = pngPixelSize(path);
    if (!pixels) {
        return nullptr;
    }
    auto view = std::make_shared<ImageView>(path, *pixels);
    // The fallback keeps the divisions below from dividing by zero. At scale 2, an image of 200 by
    // 100 pixels gets a frame of 100 by 50 points.
    const double scale = Screen::main().scale() > 0 ? Screen::main().scale() : 1.0;
    view->setFrame(Rect{{0, 0}, {pixels->width / scale, pixels->height / scale}});
    return view;
}

ImageView::ImageView(Rect frame) : View(frame) {
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
    // Compares pointers, not pixels: an equal image in another object still counts as a change.
    if (image == image_) {
        return;
    }
    image_ = std::move(image);
    announce(ViewChange::Image);
}

ImageView::ImageView(std::filesystem::path path, Size pixelSize)
    : path_(std::move(path)), pixelSize_(pixelSize) {
}

}  // namespace vellora::platform
