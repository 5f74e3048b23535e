/*
 * Decodes image files into opaque 32-bit bitmaps, reads single pixels back and saves bitmaps as
 * PNG. Both readers decode first, then let create check the dimensions and allocate a white
 * buffer, and finally fill that buffer with the picture blended over white. Cairo surfaces are
 * laid directly over the same buffer for drawing and encoding, so its stride has to be one cairo
 * accepts. Failures come back as null or false, with a text for callers who passed an error
 * string; on success that string is left untouched.
 */
#include "platform/ui/Image.h"

#include <cairo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstring>
#include <random>

namespace vellora::platform {

namespace {

// Bitmaps larger than this are refused rather than allocated.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// Destroying a surface laid over an Image's pixels drops only cairo's object; the pixels stay with
// the Image, which must outlive the surface.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Cairo's write callback, with closure pointing to an open descriptor. A write may take only part
// of the data, so it loops: of 8192 bytes with 5000 taken, the next pass offers the remaining
// 3192.
cairo_status_t appendToFile(void* closure, const unsigned char* data, unsigned int length) {
    const int fd = *static_cast<int*>(closure);
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0) {
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Does not check the dimensions; create does that first. A scale that is not positive becomes 1,
// because size() divides by it.
Image::Image(int pixelWidth, int pixelHeight, int stride, double scale)
    : width_(pixelWidth),
      height_(pixelHeight),
      stride_(stride),
      scale_(scale > 0 ? scale : 1.0),
      pixels_(static_cast<std::size_t>(stride) * static_cast<std::size_t>(pixelHeight), 0xFF) {
}

std::shared_ptr<Image> Image::create(int pixelWidth, int pixelHeight, double scale) {
    // The product is taken in 64 bits, so large sides cannot overflow int. 16384 x 16384 is
    // exactly the limit and passes; one more column is refused.
    if (pixelWidth <= 0 || pixelHeight <= 0 ||
        std::int64_t{pixelWidth} * std::int64_t{pixelHeight} > kMaxPixels) {
        return nullptr;
    }
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, pixelWidth);
    // Cairo answers -1 for a width it cannot represent.
    if (stride <= 0) {
        return nullptr;
    }
    return std::make_shared<Image>(pixelWidth, pixelHeight, stride, scale);
}

// Outside the bitmap the result is 0, which cannot be told from a black pixel.
std::uint32_t Image::rgbAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    std::uint32_t word = 0;
    std::memcpy(&word, pixels_.data() + static_cast<std::size_t>(y) * stride_ + x * 4, 4);
    // The top byte is padding and differs by origin: 0xFF from the initial fill, 0 from readFile.
    // Masking it keeps equal colours equal.
    return word & 0xFFFFFFu;
}

std::shared_ptr<Image> Image::readPNG(const std::filesystem::path& path, double scale,
                                      std::string* error) {
    const Surface png(cairo_image_surface_create_from_png(path.c_str()));
    // Cairo reports a missing or broken file through the surface's status, not by a null pointer.
    if (cairo_surface_status(png.get()) != CAIRO_STATUS_SUCCESS) {
        setError(error, cairo_status_to_string(cairo_surface_status(png.get())));
        return nullptr;
    }
    auto image = create(cairo_image_surface_get_width(png.get()),
                        cairo_image_surface_get_height(png.get()), scale);
    if (!image) {
        setError(error, "image too large");
        return nullptr;
    }
    const Surface target(cairo_image_surface_create_for_data(
        image->data(), CAIRO_FORMAT_RGB24, image->width_, image->height_, image->stride_));
    cairo_t* cr = cairo_create(target.get());
    cairo_set_source_surface(cr, png.get(), 0, 0);
    // The default operator blends over what is there, so transparent parts keep the white that
    // create filled in.
    cairo_paint(cr);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Completes pending drawing before the pixels are read directly through data().
    cairo_surface_flush(target.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        setError(error, cairo_status_to_string(status));
        return nullptr;
    }
    return image;
}

std::shared_ptr<Image> Image::readFile(const std::filesystem::path& path, double scale,
                                       std::string* error) {
    GError* failure = nullptr;
    GdkPixbuf* read = gdk_pixbuf_new_from_file(path.c_str(), &failure);
    if (read == nullptr) {
        setError(error, failure != nullptr ? failure->message : "the image does not decode");
        g_clear_error(&failure);
        return nullptr;
    }
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(read);
    // The upright pixbuf holds its own reference, even if no turn was needed, so this one can go.
    g_object_unref(read);
    if (upright == nullptr) {
        setError(error, "the image cannot be turned upright");
        return nullptr;
    }
    // Measured after turning, since a quarter turn swaps width and height.
    const int width = gdk_pixbuf_get_width(upright);
    const int height = gdk_pixbuf_get_height(upright);
    const int channels = gdk_pixbuf_get_n_channels(upright);
    auto image = gdk_pixbuf_get_bits_per_sample(upright) == 8 && (channels == 3 || channels == 4)
                     ? create(width, height, scale)
                     : nullptr;
    if (!image) {
        setError(error, "image too large or of an unknown pixel layout");
        g_object_unref(upright);
        return nullptr;
    }
    const int rowstride = gdk_pixbuf_get_rowstride(upright);
    const guchar* pixels = gdk_pixbuf_read_pixels(upright);
    for (int y = 0; y < height; ++y) {
        // Source rows may be padded, so each row starts from its own rowstride rather than where
        // the last one ended.
        const guchar* from = pixels + static_cast<std::ptrdiff_t>(y) * rowstride;
        auto* to = reinterpret_cast<std::uint32_t*>(image->data() + static_cast<std::ptrdiff_t>(y) *
                                                                        image->stride_);
        for (int x = 0; x < width; ++x, from += channels) {
            // Over white, as readPNG draws.
            const unsigned alpha = channels == 4 ? from[3] : 255;
            // Adding 127 rounds to nearest: value 200 at alpha 128 gives (25600 + 32385 + 127) /
            // 255 = 227. The result never exceeds 255, so the shifted components cannot overlap.
            const auto over = [alpha](unsigned value) {
                return (value * alpha + 255 * (255 - alpha) + 127) / 255;
            };
            to[x] = (over(from[0]) << 16) | (over(from[1]) << 8) | over(from[2]);
        }
    }
    g_object_unref(upright);
    return image;
}

bool Image::writePNG(const std::filesystem::path& path, std::string* error) const {
    // A unique temporary name in the same folder, so the rename cannot cross devices.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto temporary =
        path.parent_path() / fmt::format(".{}.{:016x}.tmp", path.filename().string(), random());
    // O_EXCL makes an existing file of that name an error instead of overwriting it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error,
                 fmt::format("cannot create {}: {}", temporary.string(), std::strerror(errno)));
        return false;
    }
    // cairo only reads the pixels; the surface never writes to them.
    const Surface surface(cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(pixels_.data()), CAIRO_FORMAT_RGB24, width_, height_, stride_));
    int closure = fd;
    cairo_status_t status =
        cairo_surface_write_to_png_stream(surface.get(), appendToFile, &closure);
    // Not flushed to disk: these files are caches, and one that a crash leaves empty
    // does not decode and is made again.
    const bool written = status == CAIRO_STATUS_SUCCESS;
    // Closed before the combined test below, so the descriptor is released even when encoding
    // failed, and a late write error stops the rename.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message is built before unlink, which could change errno.
        setError(error,
                 status != CAIRO_STATUS_SUCCESS
                     ? std::string(cairo_status_to_string(status))
                     : fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace vellora::platform
