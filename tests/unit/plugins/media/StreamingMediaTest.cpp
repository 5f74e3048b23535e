/*
 * Drives the StreamingMedia plug-in through performAction and checks both the replies that reach a
 * recording delegate and the state of the player on screen. The fixture builds a controller,
 * window, plug-in and media folder for a test, which then writes a short clip, calls an action and
 * spins the run loop until a reply or state change arrives, because presenting, playing and
 * closing finish later. Replies are kept twice: a map by callback id, polled by answered(), and an
 * ordered list, read by count(). A test that reuses an id has to clear the map between rounds, or
 * answered() returns at once on the old reply.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DialogSupport.h"
#include "HiddenMediaElements.h"
#include "LoopbackHttpServer.h"
#include "MediaFiles.h"
#include "RecordingCommandDelegate.h"
#include "ScratchFolder.h"
#include "ShellFixture.h"
#include "UnopenedFifo.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URL.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ToolbarView.h"
#include "platform/ui/Window.h"
#include "plugins/media/BackgroundImageView.h"
#include "plugins/media/LandscapeAVPlayerViewController.h"
#include "plugins/media/PortraitAVPlayerViewController.h"
#include "plugins/media/StreamingMedia.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {
namespace {

using platform::InterfaceOrientation;
using platform::MediaPlayer;
using platform::RunLoop;

// Every reply in the order sent, so "exactly once" can be checked.
class CountingDelegate : public test::RecordingCommandDelegate {
  public:
    // The list grows before the base class gets the reply, so once answered() finds an id in the
    // map, count() already includes that reply.
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        sent.emplace_back(std::string(callbackId), result);
        RecordingCommandDelegate::sendPluginResult(result, callbackId);
    }
    // Reads sent, not replies, so clearing replies between rounds does not reset it. An id used in
    // several rounds adds up unless sent is cleared as well.
    int count(const std::string& callbackId) const {
        int n = 0;
        for (const auto& entry : sent) {
            n += entry.first == callbackId ? 1 : 0;
        }
        return n;
    }
    std::vector<std::pair<std::string, VLRPluginResult>> sent;
};

// The members are public because the case tables hold lambdas that reach them through a
// StreamingMediaTest reference. A test body is a derived class and could not use protected members
// through a reference to its base.
class StreamingMediaTest : public test::ShellFixture {
  public:
    // Runs once before the suite's first test, so the variables are in place before any of its
    // players exist. The last argument, 1, replaces a value already set in the environment.
    static void SetUpTestSuite() {
        // Headless: the machine's sound and the window's pictures are replaced.
        ::setenv("VELLORA_AUDIO_SINK", "fakesink", 1);
        ::setenv("VELLORA_VIDEO_SINK", "fakesink", 1);
    }

    // The plug-in has its controller and its delegate before pluginInitialize runs, and the media
    // folder exists before a test body writes to it.
    void SetUp() override {
        ShellFixture::SetUp();
        controller = loadController();
        window = test::showInKeyWindow(controller);
        plugin = std::make_shared<StreamingMedia>();
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
        media = platform::Sandbox::current().documents() / "media";
        std::filesystem::create_directories(media);
    }

    // Many tests end with a player still open, so the plug-in is disposed of first and the loop
    // then gets up to two seconds to take the player off the screen. The result of that wait is
    // ignored. The now-playing centre is shared by the whole process, so it is emptied here lest
    // the next test find this one's title.
    void TearDown() override {
        plugin->dispose();
        plugin.reset();
        RunLoop::runUntil([&] { return !controller->presentedViewController(); },
                          std::chrono::seconds(2));
        platform::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
        ShellFixture::TearDown();
    }

    // Builds the URL without looking at the disk, which is why tests can also use it to name a
    // file that does not exist, such as gone.webm.
    std::string fileURL(const std::string& name) const {
        return platform::URL::fileURLWithPath(media / name).absoluteString();
    }
    // A failed write is recorded with EXPECT, since ASSERT can only be used in a function
    // returning void. The URL is returned even then, and the test goes on.
    std::string webm(const std::string& name, double seconds) {
        EXPECT_TRUE(test::MediaFiles::webmVideo(media / name, seconds));
        return fileURL(name);
    }
    std::string wav(const std::string& name, double seconds) {
        EXPECT_TRUE(test::MediaFiles::wavAudio(media / name, seconds));
        return fileURL(name);
    }

    // Arguments are positional: the media URL first, then an options object that may be null or
    // left out. The action starts inside this call, so a test can check its immediate effects
    // before it spins the loop.
    void call(const std::string& action, const std::string& callbackId, Json arguments) {
        plugin->performAction(action, VLRInvokedUrlCommand(std::move(arguments), callbackId,
                                                           "StreamingMedia", action));
    }
    // Spins the run loop while it waits and returns false on a timeout. It looks only at whether
    // the id is in the map, not at when the reply came.
    bool answered(const std::string& callbackId, int seconds = 10) {
        return RunLoop::runUntil([&] { return delegate->replies.count(callbackId) > 0; },
                                 std::chrono::seconds(seconds));
    }
    // Throws if there is no reply yet, so assert answered() first. The reference points into the
    // map and must not be used after replies.clear().
    const VLRPluginResult& reply(const std::string& callbackId) {
        return delegate->replies.at(callbackId);
    }
    // The player is on screen and its media plays.
    bool playing() {
        // Comparing the presented controller with the plug-in's current player matters when one
        // call replaces another: an earlier player that is still on screen does not count. Waiting
        // for the transition to end means the checks that follow see a settled screen.
        return RunLoop::runUntil([&] {
            return plugin->moviePlayer() && !controller->isTransitioning() &&
                   controller->presentedViewController() == plugin->moviePlayer() &&
                   plugin->movie() && plugin->movie()->isPlaying();
        });
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<platform::Window> window;
    // GoogleTest builds a new fixture object for each test, so the counts start from zero every
    // time.
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::shared_ptr<StreamingMedia> plugin;
    std::filesystem::path media;
};

TEST_F(StreamingMediaTest, PlayAudioWithoutOptionsShowsControlsOnBlackAndAnswersTrueAtTheEnd) {
    // Nobody closes this player: the 0.4 second tone runs out, and the reply comes from the
    // automatic close that applies when no options are given.
    call("playAudio", "a1", Json::array({wav("tone.wav", 0.4)}));
    ASSERT_TRUE(playing());
    // Kept in a local because the plug-in has dropped its own pointer by the time the reply is
    // seen, and the last checks still need the player.
    const auto player = plugin->moviePlayer();
    EXPECT_TRUE(player->controlsVisible());
    EXPECT_EQ(player->contentOverlayView()->backgroundColor(), platform::Color::black());
    EXPECT_EQ(player->view()->superview(), controller->view()) << "audio joins the main view";
    EXPECT_EQ(platform::AudioSession::sharedInstance().category(),
              platform::AudioSession::Category::Playback);
    ASSERT_TRUE(answered("a1"));
    EXPECT_EQ(reply("a1").status(), VLRCommandStatus::OK);
    EXPECT_EQ(reply("a1").message(), Json(true));
    EXPECT_EQ(plugin->moviePlayer(), nullptr);
    // The reply can come before the player has left the screen, so the dismissal is waited for and
    // not checked at once.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !controller->presentedViewController(); }));
    EXPECT_FALSE(player->view()->window()) << "the player closed itself";
    EXPECT_EQ(delegate->count("a1"), 1);
}

TEST_F(StreamingMediaTest, WithoutAutoCloseTheEndSendsNothingAndDoneAnswersOnce) {
    call("playVideo", "v1", Json::array({webm("clip.webm", 0.5), {{"shouldAutoClose", false}}}));
    ASSERT_TRUE(playing());
    const auto movie = plugin->movie();
    ASSERT_TRUE(RunLoop::runUntil([&] { return movie->state() == MediaPlayer::State::Ended; }));
    // The condition is never true, so this just spins the loop for 200 ms. Without it the check
    // for no replies would pass merely because a late one had not had time to arrive.
    RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(delegate->sent.empty());
    EXPECT_EQ(controller->presentedViewController(), plugin->moviePlayer()) << "left open";

    // Goes through the button's own event instead of calling done(), so the wiring from the button
    // to the reply is covered too.
    plugin->moviePlayer()->doneButton()->sendActionsForControlEvents(
        platform::ControlEvent::TouchUpInside);
    ASSERT_TRUE(answered("v1"));
    EXPECT_EQ(reply("v1").message(), Json(true));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !controller->presentedViewController(); }));
    EXPECT_EQ(delegate->count("v1"), 1);
}

// The URL is a function because some cases must first write their file into the media folder of
// the running test, which the table reaches through the fixture reference.
struct FailureCase {
    const char* name;
    std::function<Json(StreamingMediaTest&)> url;
    const char* message;
    // True when the URL is accepted and the failure comes later, from opening the media; false
    // when the call itself refuses the URL and no player appears.
    bool presentsPlayer;
};

// Adds nothing but a suite name of its own; the inherited SetUpTestSuite runs for this suite as
// well.
class StreamingMediaFailureTest : public StreamingMediaTest {};

TEST_F(StreamingMediaFailureTest, FailuresAnswerErrorWithTheirText) {
    const std::vector<FailureCase> cases = {
        {"missing file", [](auto& t) { return Json(t.fileURL("gone.webm")); },
         "Resource not found.", true},
        {"not media",
         [](auto& t) {
             // The temporary stream is destroyed at the end of this statement, so the text is
             // flushed and the file closed before the URL is handed out.
             std::ofstream(t.media / "notes.webm") << "just some words, not a picture";
             return Json(t.fileURL("notes.webm"));
         },
         "Could not determine type of stream.", true},
        {"no plug-in for the container",
         [](auto& t) {
             EXPECT_TRUE(test::MediaFiles::transportStream(t.media / "stream.ts"));
             return Json(t.fileURL("stream.ts"));
         },
         "This media needs a plug-in that is not installed: MPEG-2 Transport Stream demuxer.",
         true},
        {"unparsable", [](auto&) { return Json("http://exa mple.com/a b.webm"); },
         "The media URL is not valid.", false},
        {"not a string", [](auto&) { return Json(42); }, "The media URL is not valid.", false},
        {"outside the sandbox", [](auto&) { return Json("file:///etc/hostname"); },
         "The application may not read the media file.", false},
        {"escaping the web folder", [](auto&) { return Json("../../../../etc/hostname"); },
         "The application may not read the media file.", false},
        {"other scheme", [](auto&) { return Json("ftp://127.0.0.1/a.webm"); },
         "Media URLs of the scheme \"ftp\" cannot be played.", false},
    };
    // Whatever this machine has installed, nothing opens that container here.
    const test::HiddenMediaElements noTransportStreams("video/mpegts");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->replies.clear();
        call("playVideo", c.name, Json::array({c.url(*this), nullptr}));
        // Checked before the loop spins again, so it shows what the call did by itself. A missing
        // file still has a player at this point, while an ftp URL never gets one.
        EXPECT_EQ(plugin->moviePlayer() != nullptr, c.presentsPlayer);
        ASSERT_TRUE(answered(c.name));
        EXPECT_EQ(reply(c.name).status(), VLRCommandStatus::Error);
        EXPECT_EQ(reply(c.name).message(), Json(c.message));
        EXPECT_EQ(plugin->moviePlayer(), nullptr);
        EXPECT_EQ(delegate->count(c.name), 1);
        // Each case starts from an empty, settled screen; otherwise the player of the previous
        // failure could still be sliding out during the next call.
        ASSERT_TRUE(RunLoop::runUntil([&] {
            return !controller->presentedViewController() && !controller->isTransitioning();
        }));
    }
}

// A playlist's segments are opened by the demuxer, not by the plug-in: each is held to
// the same rule as the playlist's own URL, whether the playlist is the application's or
// a server's.
TEST_F(StreamingMediaTest, PlaylistSegmentsAreHeldToWhatTheApplicationMayRead) {
    // Initialisation has to come first because the registry lookup depends on it, and the short
    // circuit skips the lookup if it fails. Without the demuxer the test is skipped, as its two
    // playable HLS cases could not pass.
    if (gst_init_check(nullptr, nullptr, nullptr) == FALSE ||
        !gst_registry_check_feature_version(gst_registry_get(), "hlsdemux", 1, 0, 0)) {
        GTEST_SKIP() << "no HLS demuxer for playbin here (hlsdemux, in gstreamer1.0-plugins-bad)";
    }
    const auto segmentFile = media / "segment.mp4";
    ASSERT_TRUE(test::MediaFiles::fragmentedAudio(segmentFile, 0.5));
    std::ifstream in(segmentFile, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string segment((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    writeFile("www/segment.mp4", segment);
    // The secret path lies in a folder apart from the media folder and the web folder, and the
    // playlists name it by an absolute file URL.
    test::ScratchFolder outside;
    const auto secretPath = outside / "secret.mp4";
    const std::string secret = platform::URL::fileURLWithPath(secretPath).absoluteString();
    writeFile("www/inside.m3u8", test::MediaFiles::playlist("segment.mp4", 0.5));
    writeFile("www/outside.m3u8", test::MediaFiles::playlist(secret, 0.5));
    // The demuxer fetches a variant's own playlist with a downloader outside the pipeline.
    writeFile("www/variants.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\n" + secret + "\n");
    // Any target other than the segment gets a playlist, and only /outside.m3u8 gets one that
    // names the secret file. The handler refers to segment and secret by reference, so both have
    // to outlive the server; they do, being declared before it.
    test::LoopbackHttpServer server([&](const test::ServedRequest& request) {
        test::ServedReply reply;
        if (request.target == "/segment.mp4") {
            reply.headers = {{"Content-Type", "video/mp4"}};
            reply.body = segment;
            return reply;
        }
        reply.headers = {{"Content-Type", "application/vnd.apple.mpegurl"}};
        reply.body = test::MediaFiles::playlist(
            request.target == "/outside.m3u8" ? secret : "segment.mp4", 0.5);
        return reply;
    });
    const char* const refused = "The application may not read the media file.";
    struct Case {
        const char* name;
        std::string url;
        const char* failure;  // null: it plays
    };
    const std::vector<Case> cases = {
        {"segments in the bundle", "inside.m3u8", nullptr},
        {"a segment outside, listed in the bundle", "outside.m3u8", refused},
        {"segments of the server", server.url("/inside.m3u8"), nullptr},
        {"a segment outside, listed by the server", server.url("/outside.m3u8"), refused},
        // The demuxer words this failure itself.
        {"a variant playlist outside", "variants.m3u8", "Could not open resource for reading."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A pipe stands where the secret segment would be, so an attempt to open it can be
        // noticed. The error text alone would not show whether the file had been touched before
        // the refusal. It is made anew for each case, so one case's result cannot leak into the
        // next.
        test::UnopenedFifo fifo(secretPath);
        ASSERT_TRUE(fifo.made());
        delegate->replies.clear();
        // The bundle's playlists are named without a folder, as in inside.m3u8, and are found
        // under www, where they were written above.
        call("playAudio", c.name, Json::array({c.url}));
        ASSERT_TRUE(answered(c.name));
        EXPECT_EQ(reply(c.name).status(),
                  c.failure == nullptr ? VLRCommandStatus::OK : VLRCommandStatus::Error);
        EXPECT_EQ(reply(c.name).message(), c.failure == nullptr ? Json(true) : Json(c.failure));
        EXPECT_FALSE(fifo.opened()) << "nothing outside is opened";
        EXPECT_EQ(delegate->count(c.name), 1);
        ASSERT_TRUE(RunLoop::runUntil([&] {
            return !controller->presentedViewController() && !controller->isTransitioning();
        }));
    }
}

// An option that is neither landscape nor portrait, whether an unknown word or a number, is
// expected to give the plain player and its wider mask, not an error.
struct OrientationCase {
    Json option;
    const char* kind;
    unsigned mask;
    InterfaceOrientation shownIn;
};

TEST_F(StreamingMediaTest, OrientationLocksThePlayer) {
    // Three seconds keep the clip playing while the checks run; a shorter one could reach its end
    // and close the player in the middle of a round.
    const auto clip = webm("clip.webm", 3);
    const std::vector<OrientationCase> cases = {
        {"landscape", "landscape", platform::InterfaceOrientationMask::Landscape,
         InterfaceOrientation::LandscapeRight},
        {"portrait", "portrait", platform::InterfaceOrientationMask::Portrait,
         InterfaceOrientation::Portrait},
        {"sideways", "plain", platform::InterfaceOrientationMask::AllButUpsideDown,
         InterfaceOrientation::Portrait},
        {7, "plain", platform::InterfaceOrientationMask::AllButUpsideDown,
         InterfaceOrientation::Portrait},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option.dump());
        // Starting upright lets the landscape case show that presenting the player really turns
        // the screen. It also undoes the rotations of the previous round.
        platform::Application::shared().simulateRotate(InterfaceOrientation::Portrait);
        call("playVideo", "v", Json::array({clip, {{"orientation", c.option}}}));
        ASSERT_TRUE(playing());
        const auto player = plugin->moviePlayer();
        const std::string kind =
            std::dynamic_pointer_cast<LandscapeAVPlayerViewController>(player)  ? "landscape"
            : std::dynamic_pointer_cast<PortraitAVPlayerViewController>(player) ? "portrait"
                                                                                : "plain";
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(player->supportedInterfaceOrientations(), c.mask);
        EXPECT_EQ(platform::Screen::main().interfaceOrientation(), c.shownIn);
        for (const auto o : {InterfaceOrientation::LandscapeLeft, InterfaceOrientation::Portrait,
                             InterfaceOrientation::LandscapeRight}) {
            // The comparison works both ways: an allowed turn must happen and a refused one must
            // not. Under the landscape mask the screen starts at LandscapeRight, turns to
            // LandscapeLeft, stays there when Portrait is asked for, then turns back to
            // LandscapeRight, so no step passes merely because the screen already stood that way.
            const bool allowed = (c.mask & platform::InterfaceOrientationMask::of(o)) != 0;
            platform::Application::shared().simulateRotate(o);
            EXPECT_EQ(platform::Screen::main().interfaceOrientation() == o, allowed);
        }
        // stopAudio takes over the pending callback, so the done() that follows answers "s" and
        // not "v".
        call("stopAudio", "s", Json::array());
        player->done();
        ASSERT_TRUE(answered("s"));
        delegate->replies.clear();
        ASSERT_TRUE(RunLoop::runUntil([&] { return !controller->presentedViewController(); }));
    }
}

TEST_F(StreamingMediaTest, TheControlsOptionShowsOrHidesTheBars) {
    const auto clip = webm("clip.webm", 3);
    // Only a JSON false hides the bars. The word "no", null and the number 0 are not booleans and
    // leave the default, which is shown.
    const std::vector<std::pair<Json, bool>> cases = {
        {true, true}, {false, false}, {"no", true}, {nullptr, true}, {0, true}};
    for (const auto& [option, shown] : cases) {
        SCOPED_TRACE(option.dump());
        call("playVideo", "v", Json::array({clip, {{"controls", option}}}));
        ASSERT_TRUE(playing());
        const auto player = plugin->moviePlayer();
        EXPECT_EQ(player->controlsVisible(), shown);
        EXPECT_EQ(player->topBar()->isHidden(), !shown);
        EXPECT_EQ(player->bottomBar()->isHidden(), !shown);
        // The next round starts without waiting for this player to slide out; playing() then holds
        // back until the new player is the one presented.
        player->done();
        ASSERT_TRUE(answered("v"));
        delegate->replies.clear();
    }
}

TEST_F(StreamingMediaTest, TheContentCannotBeSwipedAway) {
    call("playVideo", "v", Json::array({webm("clip.webm", 3)}));
    ASSERT_TRUE(playing());
    const auto& recognizers = plugin->moviePlayer()->contentView()->gestureRecognizers();
    // The one recognizer left must be the tap, so a swipe that was still attached would fail the
    // size check.
    ASSERT_EQ(recognizers.size(), 1U);
    EXPECT_NE(dynamic_cast<platform::TapGestureRecognizer*>(recognizers[0].get()), nullptr);
    // A plain player (not through the plug-in) keeps its swipe-to-close.
    const auto plain = std::make_shared<platform::PlayerViewController>();
    // Serves as the control: a plain player has two recognizers, so the single one above shows
    // that something was taken away.
    EXPECT_EQ(plain->contentView()->gestureRecognizers().size(), 2U);
}

// No fixture is needed, because colorFromString is static and the test uses no player.
TEST(StreamingMediaColorTest, ColourTextReadsHexOrAOneWordName) {
    struct Case {
        Json text;
        platform::Color color;
    };
    // Hex digits are read up to the first other character, so #0000FFzz is 0000FF, plain blue.
    // #FF8000 gives 255, 128 and 0, each divided by 255. Twelve digits do not wrap to their last
    // six, 789ABC, but give white. An unknown name, a bare # or a value that is not text gives
    // opaque black; "clear" is the one entry with alpha 0.
    const std::vector<Case> cases = {
        {"#FF8000", {1, 128.0 / 255, 0, 1}},
        {"#ff8000", {1, 128.0 / 255, 0, 1}},
        {"#0000FFzz", {0, 0, 1, 1}},
        {"#", {0, 0, 0, 1}},
        {"#xyz", {0, 0, 0, 1}},
        {"#123456789ABC", {1, 1, 1, 1}},
        {"Red", {1, 0, 0, 1}},
        {"BLUE", {0, 0, 1, 1}},
        {"clear", {0, 0, 0, 0}},
        {"darkGray", {0, 0, 0, 1}},
        {"no such colour", {0, 0, 0, 1}},
        {nullptr, {0, 0, 0, 1}},
        {12, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.dump());
        const auto color = StreamingMedia::colorFromString(c.text);
        // The channels come from a division and are compared with a tolerance; alpha is exactly 0
        // or 1 here.
        EXPECT_NEAR(color.red, c.color.red, 1e-9);
        EXPECT_NEAR(color.green, c.color.green, 1e-9);
        EXPECT_NEAR(color.blue, c.color.blue, 1e-9);
        EXPECT_EQ(color.alpha, c.color.alpha);
    }
}

TEST_F(StreamingMediaTest, AudioShowsItsBackgroundColourAndImage) {
    // The width of 40 pixels is what the loop later looks for, to tell that the picture was really
    // decoded from each kind of source.
    auto picture = platform::Image::create(40, 20, 1);
    ASSERT_TRUE(picture);
    const auto png = media / "cover.png";
    ASSERT_TRUE(picture->writePNG(png));
    std::ifstream in(png, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // Image paths carry the www/ prefix, as in www/img/cover.png, unlike media URLs, which are
    // relative to the web folder itself.
    writeFile("www/img/cover.png", std::string(bytes.begin(), bytes.end()));
    const std::string dataURL = "data:image/png;base64," + platform::Base64::encode(bytes);
    const auto tone = wav("tone.wav", 3);
    // Not only PNG: any format the toolkit reads, told by its content.
    const auto jpeg = media / "cover.jpg";
    ASSERT_TRUE(test::MediaFiles::jpegPicture(jpeg, 40, 20));
    std::ifstream jpegIn(jpeg, std::ios::binary);
    const std::vector<std::uint8_t> jpegBytes((std::istreambuf_iterator<char>(jpegIn)),
                                              std::istreambuf_iterator<char>());
    const std::string jpegDataURL = "data:image/jpeg;base64," + platform::Base64::encode(jpegBytes);

    // The mode is compared only when the image is shown; for the refused or unreadable images it
    // is just a filler. A null scale is expected to give Center.
    struct Case {
        Json image;
        Json scale;
        bool shown;
        BackgroundImageView::ContentMode mode;
    };
    using Mode = BackgroundImageView::ContentMode;
    const std::vector<Case> cases = {
        {dataURL, "fit", true, Mode::ScaleAspectFit},
        {platform::URL::fileURLWithPath(png).absoluteString(), "stretch", true, Mode::ScaleToFill},
        {png.string(), "aspectStretch", true, Mode::ScaleAspectFill},
        {"www/img/cover.png", nullptr, true, Mode::Center},
        {jpeg.string(), "fit", true, Mode::ScaleAspectFit},
        {jpegDataURL, "stretch", true, Mode::ScaleToFill},
        {"www/img/none.png", "fit", false, Mode::Center},
        {"/etc/hostname", "fit", false, Mode::Center},
        {"file:///etc/passwd", "fit", false, Mode::Center},
        {"data:image/png;base64,!!!", "fit", false, Mode::Center},
        {5, "fit", false, Mode::Center},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image.dump());
        call(
            "playAudio", "a",
            Json::array(
                {tone, {{"bgColor", "#FF8000"}, {"bgImage", c.image}, {"bgImageScale", c.scale}}}));
        // Asserted for the bad images too: a picture that cannot be read must not stop the sound,
        // and the background colour still applies.
        ASSERT_TRUE(playing());
        const auto overlay = plugin->moviePlayer()->contentOverlayView();
        EXPECT_EQ(overlay->backgroundColor(), (platform::Color{1, 128.0 / 255, 0, 1}));
        // An ASSERT, because the block below dereferences the image view.
        ASSERT_EQ(plugin->imageView() != nullptr, c.shown);
        if (c.shown) {
            EXPECT_EQ(plugin->imageView()->superview(), overlay);
            EXPECT_EQ(plugin->imageView()->contentMode(), c.mode);
            ASSERT_TRUE(plugin->imageView()->image());
            EXPECT_EQ(plugin->imageView()->image()->pixelWidth(), 40);
        }
        call("stopAudio", "s", Json::array());
        plugin->moviePlayer()->done();
        ASSERT_TRUE(answered("s"));
        delegate->replies.clear();
        // Closing drops both the image and the colour, so the next player does not inherit them.
        EXPECT_EQ(plugin->imageView(), nullptr);
        EXPECT_FALSE(plugin->backgroundColor().has_value());
    }
}

TEST(BackgroundImageViewTest, ContentModesPlaceTheImage) {
    using Mode = BackgroundImageView::ContentMode;
    // The view is 200 x 100 and the image 10 x 20 points. Fit scales by the smaller of 200/10 and
    // 100/20, which is 5, giving 50 x 100 at x = (200 - 50) / 2 = 75. Fill scales by the larger,
    // 20, giving 200 x 400 at y = (100 - 400) / 2 = -150. Center uses the 20 x 20 image set below,
    // placed at (90, 40) unscaled.
    const std::vector<std::pair<Mode, platform::Rect>> cases = {
        {Mode::ScaleToFill, {{0, 0}, {200, 100}}},
        {Mode::ScaleAspectFit, {{75, 0}, {50, 100}}},
        {Mode::ScaleAspectFill, {{0, -150}, {200, 400}}},
        {Mode::Center, {{90, 40}, {20, 20}}},
    };
    for (const auto& [mode, frame] : cases) {
        auto view = std::make_shared<BackgroundImageView>(platform::Rect{{0, 0}, {200, 100}});
        view->setImage(platform::Image::create(20, 40, 2));  // 10 x 20 points
        view->setContentMode(mode);
        // Replacing the image after the mode is set checks that the frame follows the new size:
        // the first image would be centred at x = 95, not 90. The later count of one subview shows
        // that the second image did not add another.
        if (mode == Mode::Center) {
            view->setImage(platform::Image::create(20, 20, 1));
        }
        view->layoutIfNeeded();
        EXPECT_EQ(view->imageFrame(), frame) << static_cast<int>(mode);
        ASSERT_EQ(view->subviews().size(), 1U);
        EXPECT_EQ(view->subviews()[0]->frame(), frame);
    }
}

TEST_F(StreamingMediaTest, StopAudioPausesAndLaterRepliesGoToItsCallback) {
    call("playAudio", "play", Json::array({wav("tone.wav", 3)}));
    ASSERT_TRUE(playing());
    call("stopAudio", "stop", Json::array());
    // Checked without spinning the loop, so the pause has to take effect within the call.
    EXPECT_FALSE(plugin->movie()->isPlaying());
    EXPECT_EQ(controller->presentedViewController(), plugin->moviePlayer()) << "stays on screen";
    ASSERT_TRUE(answered("play"));
    EXPECT_EQ(reply("play").message(), Json(true)) << "the taken-over call is answered";
    // The new callback stays pending while the player is open; it is answered when done() closes
    // the player below.
    EXPECT_EQ(delegate->replies.count("stop"), 0U);
    plugin->moviePlayer()->done();
    ASSERT_TRUE(answered("stop"));
    EXPECT_EQ(delegate->count("play"), 1);
    EXPECT_EQ(delegate->count("stop"), 1);
}

TEST_F(StreamingMediaTest, StopAudioWithNothingPlayingAnswersAnError) {
    // No play call came before, so there is no player to pause and no pending callback to take
    // over.
    call("stopAudio", "s", Json::array());
    ASSERT_TRUE(answered("s"));
    EXPECT_EQ(reply("s").status(), VLRCommandStatus::Error);
    EXPECT_EQ(reply("s").message(), Json("No media is playing."));
}

// The page's first call used to wait forever once a second one replaced it.
TEST_F(StreamingMediaTest, ASecondPlayVideoAnswersTheFirstExactlyOnce) {
    call("playVideo", "first", Json::array({webm("long.webm", 5)}));
    ASSERT_TRUE(playing());
    // Holding the first player keeps its memory in use, so the second cannot be created at the
    // same address and the comparison below means something.
    const auto firstPlayer = plugin->moviePlayer();
    call("playVideo", "second", Json::array({webm("short.webm", 0.5)}));
    ASSERT_TRUE(answered("first"));
    EXPECT_EQ(reply("first").message(), Json(true));
    ASSERT_TRUE(playing());
    EXPECT_NE(plugin->moviePlayer(), firstPlayer);
    ASSERT_TRUE(answered("second"));
    EXPECT_EQ(delegate->count("first"), 1);
    EXPECT_EQ(delegate->count("second"), 1);
}

// The player opens its media off the main thread; a viewer may close it before that is
// done. The pipeline must go down with the player, and the call get its one reply.
TEST_F(StreamingMediaTest, ClosingThePlayerWhileItStartsAnswersOnceAndTearsItDown) {
    struct Case {
        const char* name;
        std::string url;
        // Zero closes the player before the loop spins again after the call; five milliseconds
        // give the opening a moment to get under way.
        std::chrono::milliseconds openFor;
    };
    const std::string clip = webm("clip.webm", 3);
    const std::vector<Case> cases = {
        {"at once", clip, std::chrono::milliseconds(0)},
        {"while opening", clip, std::chrono::milliseconds(5)},
        {"while opening a missing file", fileURL("gone.webm"), std::chrono::milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call("playVideo", c.name, Json::array({c.url}));
        // Held weakly so that the test does not keep the pipeline alive itself; the pointer
        // expiring is the proof that it was torn down.
        const std::weak_ptr<MediaPlayer> movie = plugin->movie();
        ASSERT_FALSE(movie.expired());
        if (c.openFor.count() > 0) {
            RunLoop::runUntil([] { return false; }, c.openFor);
        }
        ASSERT_NE(plugin->moviePlayer(), nullptr);
        plugin->moviePlayer()->done();
        ASSERT_TRUE(answered(c.name));
        // Closing counts as success even for the missing file, because the viewer's close comes
        // before the failure can be reported.
        EXPECT_EQ(reply(c.name).status(), VLRCommandStatus::OK);
        EXPECT_EQ(reply(c.name).message(), Json(true));
        EXPECT_TRUE(RunLoop::runUntil([&] { return movie.expired(); })) << "torn down";
        // Gives a late error or end-of-media message time to arrive, so the count below would show
        // a second reply.
        RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(delegate->count(c.name), 1) << "nothing after the close";
        ASSERT_TRUE(RunLoop::runUntil([&] {
            return !controller->presentedViewController() && !controller->isTransitioning();
        }));
    }
}

// A call made at once after another, while the earlier player is still sliding in or out,
// must still get its player and its one answer.
TEST_F(StreamingMediaTest, APlayRightAfterAnotherPlayerStillPlaysAndAnswers) {
    struct Case {
        const char* name;
        // Leaves the screen in the state to be tested and returns without waiting for the player
        // to go. An ASSERT inside it ends only the lambda, not the test.
        std::function<void(StreamingMediaTest&)> before;
    };
    const std::vector<Case> cases = {
        {"after a missing file",
         [](auto& t) {
             t.call("playVideo", "gone", Json::array({t.fileURL("gone.webm")}));
             ASSERT_TRUE(t.answered("gone"));
         }},
        {"after a file that is not media",
         [](auto& t) {
             std::ofstream(t.media / "notes.webm") << "just some words, not a picture";
             t.call("playAudio", "words", Json::array({t.fileURL("notes.webm")}));
             ASSERT_TRUE(t.answered("words"));
         }},
        {"after two quick failures",
         [](auto& t) {
             t.call("playVideo", "gone1", Json::array({t.fileURL("gone.webm")}));
             ASSERT_TRUE(t.answered("gone1"));
             t.call("playVideo", "gone2", Json::array({t.fileURL("gone.webm")}));
             ASSERT_TRUE(t.answered("gone2"));
         }},
        {"after a player left open",
         [](auto& t) {
             t.call("playVideo", "open",
                    Json::array({t.webm("open.webm", 0.3), {{"shouldAutoClose", false}}}));
             ASSERT_TRUE(t.playing());
             const auto movie = t.plugin->movie();
             ASSERT_TRUE(
                 RunLoop::runUntil([&] { return movie->state() == MediaPlayer::State::Ended; }));
         }},
    };
    const std::string clip = webm("clip.webm", 0.4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->replies.clear();
        // "next" is used in every round, so the ordered list is cleared along with the map;
        // otherwise its count would reach 2 in the second round.
        delegate->sent.clear();
        c.before(*this);
        call("playVideo", "next", Json::array({clip}));
        ASSERT_TRUE(answered("next", 15));
        EXPECT_EQ(reply("next").status(), VLRCommandStatus::OK);
        EXPECT_EQ(reply("next").message(), Json(true));
        EXPECT_EQ(delegate->count("next"), 1);
        // The bool stands for the expected count: 1 when a player was left open, since the new
        // call must answer it, and 0 in the other rounds. Building a std::string makes this
        // compare the text, not the pointers.
        EXPECT_EQ(delegate->count("open"), c.name == std::string("after a player left open"));
        ASSERT_TRUE(RunLoop::runUntil([&] {
            return !controller->presentedViewController() && !controller->isTransitioning();
        }));
    }
}

TEST_F(StreamingMediaTest, PlayVideoAfterPlayAudioPlaysPlainVideo) {
    call("playAudio", "a", Json::array({wav("tone.wav", 3), {{"bgColor", "red"}}}));
    ASSERT_TRUE(playing());
    // The colour is passed to the video as well, so the checks below show both that playVideo
    // ignores it and that nothing is left over from the audio call.
    call("playVideo", "v", Json::array({webm("clip.webm", 3), {{"bgColor", "red"}}}));
    ASSERT_TRUE(answered("a"));
    ASSERT_TRUE(playing());
    const auto player = plugin->moviePlayer();
    EXPECT_EQ(plugin->videoType(), "VIDEO");
    EXPECT_FALSE(plugin->backgroundColor().has_value());
    EXPECT_EQ(plugin->imageView(), nullptr);
    EXPECT_FALSE(player->contentOverlayView()->backgroundColor().has_value());
    EXPECT_NE(player->view()->superview(), controller->view()) << "not added to the main view";
}

TEST_F(StreamingMediaTest, AudioKeepsPlayingInTheBackgroundWithoutItsView) {
    call("playAudio", "a", Json::array({wav("tone.wav", 3)}));
    ASSERT_TRUE(playing());
    auto& app = platform::Application::shared();
    // Made active first, so that entering the background is a real change of state.
    app.simulateBecomeActive();
    app.simulateEnterBackground();
    // Only the view controller lets go of the player; the plug-in keeps it through movie(), which
    // is why the sound goes on and the same player can be put back afterwards.
    EXPECT_EQ(plugin->moviePlayer()->player(), nullptr);
    EXPECT_TRUE(plugin->movie()->isPlaying());
    app.simulateBecomeActive();
    EXPECT_EQ(plugin->moviePlayer()->player(), plugin->movie());
}

TEST_F(StreamingMediaTest, NowPlayingFollowsThePlayer) {
    call("playAudio", "a", Json::array({wav("tone.wav", 0.6)}));
    ASSERT_TRUE(playing());
    auto& center = platform::NowPlayingInfoCenter::defaultCenter();
    // The information may be published a little after playback starts, so it is waited for before
    // it is read. The title expected is the last part of the URL.
    ASSERT_TRUE(RunLoop::runUntil([&] { return center.nowPlayingInfo().has_value(); }));
    EXPECT_EQ(center.nowPlayingInfo()->title, "tone.wav");
    EXPECT_EQ(center.nowPlayingInfo()->playbackRate, 1);
    ASSERT_TRUE(answered("a"));
    // Being cleared may likewise come after the reply, so this too is waited for.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !center.nowPlayingInfo().has_value(); }));
}

}  // namespace
}  // namespace vellora
