/*
 * Makes small solid-colour images in memory, passes them through the view painter or through
 * files, and checks the pixels and sizes that come out. The painting test draws a view tree into a
 * cairo surface and samples points inside and outside the image's frame. The file tests write into
 * a scratch folder first, then read back, covering damaged and missing files as well as good ones.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "MediaFiles.h"
#include "ScratchFolder.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/gtk/GtkViewPainter.h"

namespace vellora::platform {
namespace {

std::shared_ptr<Image> filled(int width, int height, std::uint32_t rgb) {
    auto image = Image::create(width, height, 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows start stride() bytes apart, which may be more than width * 4, so the offset
            // comes from the stride.
            std::memcpy(image->data() + y * image->stride() + x * 4, &rgb, 4);
        }
    }
    return image;
}

TEST(ImageView, AnImageInMemoryIsAnnouncedAndPaintedScaledToTheFrame) {
    auto root = std::make_shared<View>(Rect{{0, 0}, {40, 40}});
    auto view = std::make_shared<ImageView>(Rect{{10, 10}, {20, 20}});
    root->addSubview(view);
    std::vector<ViewChange> changes;
    // Attached once the view is in the tree, so the list holds only what setImage causes.
    view->setChangeObserver([&](View&, ViewChange change) { changes.push_back(change); });
    const auto image = filled(4, 4, 0x00FF0000);
    view->setImage(image);
    view->setImage(image);  // unchanged: no announcement
    EXPECT_EQ(changes, std::vector<ViewChange>{ViewChange::Image});
    EXPECT_EQ(view->image(), image);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
    cairo_t* cr = cairo_create(surface);
    // A white ground shows which pixels the views leave untouched.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // No view is reported as native, so the whole tree is painted in layer 0.
    GtkViewPainter::paint(cr, *root, 0, 0, [](const View&) { return false; });
    cairo_destroy(cr);
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);
    const auto pixel = [&](int x, int y) {
        std::uint32_t word = 0;
        std::memcpy(&word,
                    cairo_image_surface_get_data(surface) +
                        y * cairo_image_surface_get_stride(surface) + x * 4,
                    4);
        // The top byte of an RGB24 pixel is unused and may hold anything, so it is masked off.
        return word & 0xFFFFFFu;
    };
    EXPECT_EQ(pixel(20, 20), 0xFF0000u);
    // The frame covers 10 to 30 both ways. A 4-pixel image left unscaled could not reach both this
    // point and the centre.
    EXPECT_EQ(pixel(14, 25), 0xFF0000u);
    EXPECT_EQ(pixel(5, 5), 0xFFFFFFu);
    EXPECT_EQ(pixel(35, 20), 0xFFFFFFu);
    cairo_surface_destroy(surface);
}

// Pictures of every format the toolkit reads, told by content, and turned as their
// orientation tag says (a picture taken sideways shows upright).
TEST(Image, FilesOfAnyFormatAreReadUpright) {
    test::ScratchFolder folder;
    const auto& dir = folder.path();
    ASSERT_TRUE(filled(6, 4, 0x00123456)->writePNG(dir / "plain.png"));
    ASSERT_TRUE(test::MediaFiles::jpegPicture(dir / "picture.bin", 40, 20));
    std::ifstream in(dir / "picture.bin", std::ios::binary);
    std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An EXIF segment right after the start marker: orientation 6, turned 90 degrees.
    const std::string exif(
        "\xFF\xE1\x00\x22"
        "Exif\0\0MM\0\x2A\0\0\0\x08"
        "\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
        "\0\0\0\0",
        36);
    // The string is built with an explicit length because its zero bytes would otherwise end it
    // early. The unnamed stream closes at the end of the statement, so the file is complete before
    // it is read.
    std::ofstream(dir / "sideways.jpg", std::ios::binary)
        << jpeg.substr(0, 2) + exif + jpeg.substr(2);
    std::ofstream(dir / "words.jpg") << "not a picture";
    const struct {
        const char* name;
        int width;
        int height;
    } cases[] = {{"plain.png", 6, 4}, {"picture.bin", 40, 20}, {"sideways.jpg", 20, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scale is the caller's choice: it sets scale() and leaves the pixel counts as they
        // are.
        const auto image = Image::readFile(dir / c.name, 2);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        EXPECT_EQ(image->scale(), 2);
    }
    // The last pixel of the last row, so a wrong stride or a short read would show here.
    EXPECT_EQ(Image::readFile(dir / "plain.png", 1)->rgbAt(5, 3), 0x123456u);
    std::string error;
    EXPECT_FALSE(Image::readFile(dir / "words.jpg", 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Image::readFile(dir / "missing.png", 1));
}

TEST(Image, PNGFilesRoundTripAndDamagedOnesDoNotDecode) {
    test::ScratchFolder folder;
    const auto& dir = folder.path();
    const auto image = filled(6, 4, 0x00123456);
    ASSERT_TRUE(image->writePNG(dir / "a.png"));
    EXPECT_EQ(ImageView::pngPixelSize(dir / "a.png")->width, 6);
    const auto back = Image::readPNG(dir / "a.png", 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgbAt(5, 3), 0x123456u);
    // Size is in points: 6 pixels at scale 2 make 3.
    EXPECT_EQ(back->size().width, 3);
    // Only the finished file is there: the temporary one was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    // Starts as a PNG does but has no image after it, so the failure comes from the content and
    // not from a missing file.
    std::ofstream(dir / "b.png", std::ios::binary) << "\x89PNG\r\n\x1a\nxx";
    std::string error;
    EXPECT_FALSE(Image::readPNG(dir / "b.png", 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Image::readPNG(dir / "missing.png", 1));
    // Writing does not create the missing folder; it reports failure.
    EXPECT_FALSE(image->writePNG(dir / "no-such-folder" / "c.png"));
}

}  // namespace
}  // namespace vellora::platform
