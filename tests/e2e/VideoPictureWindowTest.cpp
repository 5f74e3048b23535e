#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "MediaFiles.h"
#include "MediaWindowFixture.h"
#include "ScratchFolder.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/media/VideoView.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "plugins/media/StreamingMedia.h"

namespace vellora {
namespace {

using platform::GtkPresenter;
using platform::RunLoop;

class VideoPictureWindowTest : public test::MediaWindowFixture {};

// Where the picture shows in a screenshot: the first and one past the last row with
// many clearly coloured pixels, and the first and one past the last column that is not
// black in a row of the upper bars (which have no black bar; one may be white).
struct Band {
    int top = -1;
    int bottom = -1;
    int left = -1;
    int right = -1;
};

Band colouredBand(const std::filesystem::path& png) {
    Band band;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return band;
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    auto channels = [&](int x, int y) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
        return std::array<int, 3>{static_cast<int>((pixel >> 16) & 0xff),
                                  static_cast<int>((pixel >> 8) & 0xff),
                                  static_cast<int>(pixel & 0xff)};
    };
    auto coloured = [&](int x, int y) {
        const auto c = channels(x, y);
        return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 80;
    };
    auto black = [&](int x, int y) {
        const auto c = channels(x, y);
        return std::max({c[0], c[1], c[2]}) < 40;
    };
    for (int y = 0; y < height; ++y) {
        int count = 0;
        for (int x = 0; x < width; ++x) {
            count += coloured(x, y) ? 1 : 0;
        }
        if (count > width / 4) {
            band.top = band.top < 0 ? y : band.top;
            band.bottom = y + 1;
        }
    }
    if (band.top >= 0) {
        // The upper bars run the whole width; sample a row among them.
        const int y = band.top + (band.bottom - band.top) / 4;
        for (int x = 0; x < width; ++x) {
            if (!black(x, y)) {
                band.left = band.left < 0 ? x : band.left;
                band.right = x + 1;
            }
        }
    }
    cairo_surface_destroy(surface);
    return band;
}

// A 4:3 video larger than the phone's screen arrives already fitted to the screen's
// width and fills that width in the window, as high as its aspect ratio asks, centred.
TEST_F(VideoPictureWindowTest, AVideoShownAtTheViewsSizeKeepsItsAspectRatio) {
    test::ScratchFolder folder;
    ASSERT_TRUE(test::MediaFiles::webmVideo(bundle() / "www" / "clip.webm", 4, 640, 480));
    writeFile("www/index.html", R"(<!doctype html>
<html><head><script src="vellora.js"></script><script>
document.addEventListener('deviceready', function () {
  vellora.exec(function () {}, function () {}, 'StreamingMedia', 'playVideo',
               ['clip.webm', { controls: false }]);
});
</script></head><body style="background: white"></body></html>)");
    const auto plugin = playInWindow(3);
    ASSERT_NE(plugin, nullptr);
    const auto movie = plugin->movie();
    const auto view = plugin->moviePlayer()->videoView();
    const int viewWidth = static_cast<int>(std::lround(view->bounds().width()));
    const int viewHeight = static_cast<int>(std::lround(view->bounds().height()));
    ASSERT_LT(viewWidth, 640) << "the test needs a screen narrower than the video";
    const int pictureHeight = viewWidth * 3 / 4;
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return movie->currentFrame() && movie->currentFrame()->width == viewWidth;
    })) << "pictures arrive "
        << movie->currentFrame()->width << " wide";
    EXPECT_NEAR(movie->currentFrame()->height, pictureHeight, 1);
    // Let the window draw the newest picture.
    RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(150));

    const auto shot = folder / "fitted.png";
    std::string error;
    ASSERT_TRUE(GtkPresenter::shared().writeScreenshot(*window, shot, &error)) << error;
    const Band band = colouredBand(shot);
    EXPECT_NEAR(band.bottom - band.top, pictureHeight, 3) << shot;
    EXPECT_NEAR(band.top, (viewHeight - pictureHeight) / 2, 3) << shot;
    EXPECT_LE(band.left, 2) << shot;
    EXPECT_GE(band.right, viewWidth - 2) << shot;
    if (const char* keep = std::getenv("VELLORA_KEEP_SCREENSHOTS")) {
        std::filesystem::copy_file(shot, std::filesystem::path(keep) / "media-fitted.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace vellora
