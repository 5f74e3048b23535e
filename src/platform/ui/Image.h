#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

// An opaque bitmap image: each pixel one 32-bit word of a padding byte, red, green and
// blue, little-endian in memory (blue, green, red, padding), rows of stride bytes. The
// scale tells how many pixels make a point. Immutable once shared; build it through
// its pixels before handing it to another thread.
class Image {
  public:
    // Filled with opaque white. Nothing when a side is not positive or too large.
    static std::shared_ptr<Image> create(int pixelWidth, int pixelHeight, double scale);

    // The first image of a PNG file, drawn over white into an opaque bitmap so that it
    // is fully decoded here and showing it costs nothing more. Nothing when the file
    // is missing or does not decode.
    static std::shared_ptr<Image> readPNG(const std::filesystem::path& path, double scale,
                                          std::string* error = nullptr);
    // The same for any format the toolkit's image loader reads (PNG, JPEG, GIF, TIFF,
    // BMP, WebP where its loader is installed...), told by the content, and turned
    // upright as its orientation tag says.
    static std::shared_ptr<Image> readFile(const std::filesystem::path& path, double scale,
                                           std::string* error = nullptr);

    // The image an application names: "<name>@2x.png" (on a screen of scale 2 or more)
    // or "<name>.png" at the root of the main bundle, which overrides the runtime's
    // own symbolic icon of that name (see ImageNamed.cpp for the names it ships).
    // Nothing when neither exists. Kept for the life of the program. Main thread.
    static std::shared_ptr<const Image> imageNamed(const std::string& name);

    // An 8-bit RGB PNG without alpha, written to a temporary file in the same folder and
    // renamed over the path, so a reader never sees half a file. Not flushed to disk.
    bool writePNG(const std::filesystem::path& path, std::string* error = nullptr) const;

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    int stride() const { return stride_; }
    double scale() const { return scale_; }
    // In points.
    Size size() const { return Size{width_ / scale_, height_ / scale_}; }

    std::uint8_t* data() { return pixels_.data(); }
    const std::uint8_t* data() const { return pixels_.data(); }
    // The pixel at (x, y) as 0xRRGGBB.
    std::uint32_t rgbAt(int x, int y) const;

    Image(int pixelWidth, int pixelHeight, int stride, double scale);

  private:
    int width_;
    int height_;
    int stride_;
    double scale_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace vellora::platform
