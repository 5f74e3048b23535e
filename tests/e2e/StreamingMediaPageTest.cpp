/*
 * Plays a video through the streaming plug-in from a page, with a server on the local machine
 * supplying the bytes or refusing them. The first test takes a screenshot during playback and
 * counts coloured pixels, then waits for the page to hear the end. The second has the server
 * answer 404 and expects the page's error callback instead. In both, the page leaves its outcome
 * in window.result, and the player must leave the screen afterwards.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "LoopbackHttpServer.h"
#include "MediaFiles.h"
#include "MediaWindowFixture.h"
#include "ScratchFolder.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/media/VideoView.h"
#include "platform/ui/Application.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "plugins/media/StreamingMedia.h"

namespace vellora {
namespace {

using platform::GtkPresenter;
using platform::RunLoop;

class StreamingMediaPageTest : public test::MediaWindowFixture {};

// Counts the pixels of the picture's middle band that are clearly coloured (the test
// pattern's bars), against a black or empty screen.
int colouredPixels(const std::filesystem::path& png) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    // Cairo hands back a surface even when the file cannot be read, and that one has to be
    // destroyed too. The -1 fails the caller's minimum, so an unreadable picture never passes for
    // a black one.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return -1;
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int coloured = 0;
    // Takes the middle fifth of the height and every second pixel both ways: a picture 600 high
    // gives rows 240 to 358, and at a width of 800 that is 60 rows of 400 samples.
    for (int y = height * 2 / 5; y < height * 3 / 5; y += 2) {
        for (int x = 0; x < width; x += 2) {
            // Rows are found by the stride, since they may be padded. The copy reads the pixel as
            // one native 32-bit number, which puts red in bits 16 to 23 on any byte order.
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
            const int r = static_cast<int>((pixel >> 16) & 0xff);
            const int g = static_cast<int>((pixel >> 8) & 0xff);
            const int b = static_cast<int>(pixel & 0xff);
            // Colour is the distance between the strongest and weakest channel: white, grey and
            // black give 0, and pure red gives 255. The white page behind the player therefore
            // adds nothing either.
            coloured += std::max({r, g, b}) - std::min({r, g, b}) > 80 ? 1 : 0;
        }
    }
    cairo_surface_destroy(surface);
    return coloured;
}

TEST_F(StreamingMediaPageTest, APagePlaysAVideoFromALocalServerAndHearsTheEnd) {
    test::ScratchFolder folder;
    ASSERT_TRUE(test::MediaFiles::webmVideo(folder / "clip.webm", 2, 320, 240));
    // The clip is read whole into a string, and the server's handler keeps its own copy to send
    // for every request, whatever its path.
    std::ifstream in(folder / "clip.webm", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string clip = bytes.str();
    test::LoopbackHttpServer server([clip](const test::ServedRequest&) {
        test::ServedReply reply;
        reply.headers = {{"Content-Type", "video/webm"}};
        reply.body = clip;
        return reply;
    });

    std::string page = R"(<!doctype html>
<html><head><script src="vellora.js"></script><script>
window.result = null;
document.addEventListener('deviceready', function () {
  vellora.exec(function (ended) { window.result = { ok: ended }; },
               function (error) { window.result = { failed: error }; },
               'StreamingMedia', 'playVideo', ['URL', { controls: false }]);
});
</script></head><body style="background: white"></body></html>)";
    // The quotes already stand in the page, so the bare address goes in. The first match is the
    // argument of playVideo.
    page.replace(page.find("URL"), 3, server.url("/clip.webm"));
    writeFile("www/index.html", page);
    const auto plugin = playInWindow(5);
    ASSERT_NE(plugin, nullptr);
    const auto player = plugin->moviePlayer();
    ASSERT_NE(player, nullptr);
    // Without a native widget for the video view there would be no picture in the window for the
    // screenshot to catch.
    ASSERT_NE(platform::GtkNativeWidgets::widgetFor(*player->videoView()), nullptr);
    // Let the window draw the newest picture.
    RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(150));

    const auto shot = folder / "mid-playback.png";
    std::string error;
    // The picture has to be taken before the page's result is asked for, since that result comes
    // only when the clip has ended.
    ASSERT_TRUE(GtkPresenter::shared().writeScreenshot(*window, shot, &error)) << error;
    EXPECT_GT(colouredPixels(shot), 500) << "a video frame shows, not a black screen: " << shot;
    // Copied out of the scratch folder on request; an earlier run's picture is overwritten, where
    // the copy would otherwise fail.
    if (const char* keep = std::getenv("VELLORA_KEEP_SCREENSHOTS")) {
        std::filesystem::copy_file(shot, std::filesystem::path(keep) / "media-mid-playback.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    const Json result = pageValue("window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_EQ(result, Json({{"ok", true}})) << result.dump();
    // The page may hear the end before the player has left the screen, so its going is waited for
    // and not checked at once.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !controller->presentedViewController(); }));
}

TEST_F(StreamingMediaPageTest, APageHearsThatAVideoIsNotThere) {
    // Every path gets the refusal, so the name in the address below does not matter.
    test::LoopbackHttpServer server([](const test::ServedRequest&) {
        return test::ServedReply{404, "Not Found", {{"Content-Type", "text/plain"}}, "no clip"};
    });
    std::string page = R"(<!doctype html>
<html><head><script src="vellora.js"></script><script>
window.result = null;
document.addEventListener('deviceready', function () {
  vellora.exec(function (ended) { window.result = { ok: ended }; },
               function (error) { window.result = { failed: error }; },
               'StreamingMedia', 'playVideo', ['URL']);
});
</script></head><body></body></html>)";
    page.replace(page.find("URL"), 3, server.url("/gone.webm"));
    writeFile("www/index.html", page);
    writeConfig(R"(<feature name="StreamingMedia"><param name="ios-package" )"
                R"(value="StreamingMedia"/></feature>)");
    start();
    showInWindow();

    const Json result = pageValue("window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    ASSERT_TRUE(result.contains("failed")) << result.dump();
    // The text is the media library's own for the server's refusal.
    EXPECT_TRUE(result["failed"].is_string() && !result["failed"].get<std::string>().empty())
        << result.dump();
    // A failure has to take the player down as well, or the page would stay covered.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !controller->presentedViewController(); }));
}

}  // namespace
}  // namespace vellora
