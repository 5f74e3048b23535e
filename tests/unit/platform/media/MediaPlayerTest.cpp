/*
 * Plays small media files made on the spot through MediaPlayer, and checks the view, controller
 * and slider that work with it. Media goes into the documents folder of a sandbox made for the
 * test, and a SinkEnvironment chooses the outputs before the player is created. The player works
 * asynchronously, so a test gives a command and then turns the run loop until a state, event,
 * position or picture arrives. Failures are judged by the final state together with failureText().
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HiddenMediaElements.h"
#include "LoopbackHttpServer.h"
#include "MediaFiles.h"
#include "SandboxHome.h"
#include "ScratchFolder.h"
#include "UnopenedFifo.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URL.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/media/VideoView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ToolbarView.h"

namespace vellora::platform {
namespace {

// Sets the outputs for one test and puts back what was there.
class SinkEnvironment {
  public:
    // A null name removes the variable instead of setting it to an empty text, which leaves the
    // choice of that output to the player.
    SinkEnvironment(const char* audio, const char* video) {
        save("VELLORA_AUDIO_SINK", audio);
        save("VELLORA_VIDEO_SINK", video);
    }
    // A variable that was not set before is removed again, so no test leaves its outputs to the
    // next one.
    ~SinkEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    // Must record the old value before changing the variable, since the destructor relies on
    // saved_ alone.
    void save(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The text is copied at once because the pointer from getenv may no longer be valid after
        // setenv. An empty optional means the variable was not set, which differs from being set
        // to an empty text.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class MediaPlayerTest : public ::testing::Test {
  protected:
    std::string uri(const std::string& name) const {
        return URL::fileURLWithPath(folder / name).absoluteString();
    }

    // The player reads only what the application may read: its media lies in its sandbox.
    test::SandboxHome sandbox;
    // Declared after sandbox because its initializer asks for the current sandbox, which must
    // already be the test's own.
    const std::filesystem::path folder = Sandbox::current().documents();
};

TEST_F(MediaPlayerTest, PlaysToTheEndOnTheMainThreadWithItsDuration) {
    SinkEnvironment sinks("fakesink", "fakesink");
    ASSERT_TRUE(test::MediaFiles::oggAudio(folder / "tone.ogg", 0.5));
    auto player = MediaPlayer::create(uri("tone.ogg"));
    std::vector<MediaPlayer::Event> events;
    bool offMainThread = false;
    player->addObserver([&](MediaPlayer::Event event) {
        // Once true, the flag stays true, so a single event on another thread is enough to fail
        // the test.
        offMainThread = offMainThread || !MainQueue::isMainThread();
        events.push_back(event);
    });
    player->play();
    EXPECT_TRUE(events.empty()) << "events come in a later turn";
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->state() == MediaPlayer::State::Ended; }));
    EXPECT_FALSE(offMainThread);
    // The duration is optional, so its presence is checked before it is dereferenced below.
    ASSERT_TRUE(player->duration());
    EXPECT_NEAR(*player->duration(), 0.5, 0.1);
    // At the end the position is the duration itself, with no last fraction left over.
    EXPECT_NEAR(player->position(), *player->duration(), 1e-9);
    EXPECT_EQ(events.back(), MediaPlayer::Event::Ended);
    EXPECT_TRUE(player->failureText().empty());
}

TEST_F(MediaPlayerTest, PausesSeeksAndPlaysAgainFromTheEnd) {
    SinkEnvironment sinks("fakesink", "fakesink");
    ASSERT_TRUE(test::MediaFiles::wavAudio(folder / "tone.wav", 2));
    auto player = MediaPlayer::create(uri("tone.wav"));
    player->play();
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->isPlaying(); }));
    player->pause();
    // pause() shows in the state at once; no turn of the run loop is needed in between.
    EXPECT_EQ(player->state(), MediaPlayer::State::Paused);
    player->seek(1.5);
    // The player is paused, so only the seek can bring the position here. The limit is a little
    // under 1.5 to allow for a landing slightly before the target.
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->position() >= 1.4; }));
    player->play();
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->state() == MediaPlayer::State::Ended; }));
    // After the end, play() starts over instead of ending again at once. The file lasts 2 seconds,
    // so a position under 1.0 tells the start from the end.
    player->play();
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->isPlaying(); }));
    EXPECT_LT(player->position(), 1.0) << "from the start again";
}

// A stream nothing here decodes used to play without it (sound over a black picture) and
// count as success.
TEST_F(MediaPlayerTest, AStreamWithoutADecoderFailsNamingWhatIsMissing) {
    SinkEnvironment sinks("fakesink", "fakesink");
    ASSERT_TRUE(test::MediaFiles::vp9WithSound(folder / "clip.mkv"));
    // Keeps the elements for this type hidden until the test ends. The count must be above zero,
    // or nothing was hidden and the failure below would prove nothing.
    const test::HiddenMediaElements noVp9("video/x-vp9");
    ASSERT_GT(noVp9.count(), 0U);
    auto player = MediaPlayer::create(uri("clip.mkv"));
    player->play();
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->state() == MediaPlayer::State::Failed; }));
    EXPECT_EQ(player->failureText(),
              "This media needs a plug-in that is not installed: VP9 decoder.");
}

TEST_F(MediaPlayerTest, AnUnknownOutputFailsWithItsName) {
    SinkEnvironment sinks("no-such-sink", "fakesink");
    ASSERT_TRUE(test::MediaFiles::wavAudio(folder / "tone.wav", 0.2));
    auto player = MediaPlayer::create(uri("tone.wav"));
    // Waits for the event and not for the state, so the test also shows that observers are told of
    // the failure.
    bool failed = false;
    player->addObserver(
        [&](MediaPlayer::Event event) { failed = failed || event == MediaPlayer::Event::Failed; });
    player->play();
    ASSERT_TRUE(RunLoop::runUntil([&] { return failed; }));
    EXPECT_EQ(player->failureText(), "Cannot create the audio output \"no-such-sink\".");
}

// Whatever the media points the library at goes through the same sources the top-level
// URL does, so every one of them is held to what the application may read: a file
// outside, or anything but http and https, fails before it is opened.
TEST_F(MediaPlayerTest, OnlyWebURLsAndFilesTheApplicationMayReadAreOpened) {
    SinkEnvironment sinks("fakesink", "fakesink");
    ASSERT_TRUE(test::MediaFiles::wavAudio(folder / "tone.wav", 0.2));
    test::ScratchFolder outside;
    // Gives a path that lies in the sandbox by its text but leads out of it once the link is
    // resolved.
    std::filesystem::create_symlink(outside.path(), folder / "out");
    const std::string fileOutside = "The application may not read the media file.";
    // A redirect is the server's to give: the http source must not follow it to a file.
    test::LoopbackHttpServer server([&](const test::ServedRequest&) {
        test::ServedReply reply;
        reply.status = 302;
        reply.reason = "Found";
        reply.headers = {{"Location", URL::fileURLWithPath(outside / "secret").absoluteString()}};
        return reply;
    });
    struct Case {
        const char* name;
        std::string uri;
        bool plays;
        std::string failure;  // empty: whatever the library says
    };
    // In the way up, the row of ".." is longer than needed, since going up from the root stays at
    // the root. The file of another host has the same path as the one that plays, so only the host
    // can make it fail.
    const std::vector<Case> cases = {
        {"a file it may read", uri("tone.wav"), true, ""},
        {"a file outside", URL::fileURLWithPath(outside / "secret").absoluteString(), false,
         fileOutside},
        {"a link out of the sandbox", uri("out/secret"), false, fileOutside},
        {"a way up out of it",
         "file://" + folder.string() + "/../../../../../../../../.." + outside.path().string() +
             "/secret",
         false, fileOutside},
        {"a file of another host", "file://example.com" + (folder / "tone.wav").string(), false,
         "The media URL is not valid."},
        {"a descriptor", "fd://0", false, "Media URLs of the scheme \"fd\" cannot be played."},
        {"a redirect to a file", server.url("/clip.wav"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, at the path the forbidden URLs lead to, so that opening it can
        // be noticed.
        test::UnopenedFifo secret(outside / "secret");
        ASSERT_TRUE(secret.made());
        auto player = MediaPlayer::create(c.uri);
        player->play();
        // Waits for either outcome, so a case that ends the wrong way fails in the check below and
        // not by running out of time.
        ASSERT_TRUE(RunLoop::runUntil([&] {
            return player->state() == MediaPlayer::State::Ended ||
                   player->state() == MediaPlayer::State::Failed;
        }));
        EXPECT_EQ(player->state() == MediaPlayer::State::Ended, c.plays);
        if (!c.failure.empty()) {
            EXPECT_EQ(player->failureText(), c.failure);
        }
        // The player is dropped first, so work it still had under way is over before the pipe is
        // asked whether it was opened.
        player.reset();
        EXPECT_FALSE(secret.opened()) << "nothing outside is opened";
    }
    // Only the redirect case reaches the server, and it asks once.
    EXPECT_EQ(server.requests().size(), 1U);
}

// Pictures go to the window through the player; a slow window must not queue them.
TEST_F(MediaPlayerTest, VideoFramesReachTheViewNewestFirst) {
    SinkEnvironment sinks("fakesink", nullptr);
    ASSERT_TRUE(test::MediaFiles::webmVideo(folder / "clip.webm", 1, 64, 48));
    auto player = MediaPlayer::create(uri("clip.webm"));
    auto view = std::make_shared<VideoView>(Rect{{0, 0}, {64, 48}});
    std::vector<std::shared_ptr<const VideoFrame>> shown;
    // The listener can also be called without a picture; such calls are not counted as shown.
    view->setFrameListener([&](const auto& frame) {
        if (frame) {
            shown.push_back(frame);
        }
    });
    view->setPlayer(player);
    player->play();
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->state() == MediaPlayer::State::Ended; }));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(view->framesShown(), shown.size());
    EXPECT_LE(shown.size(), 10U);
    const auto& frame = *shown.back();
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    // A row takes at least four bytes for each pixel, 256 here, and may be padded beyond that.
    EXPECT_GE(frame.stride, 64 * 4);
    // Strictly rising serials mean that no picture is shown twice and none arrives after a newer
    // one.
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GT(shown[i]->serial, shown[i - 1]->serial);
    }
    // The colour bars are not black.
    int bright = 0;
    // Looks at the second of the four bytes of each pixel in the first row. With a width of 64,
    // more than 16 pixels must be above 100.
    for (int x = 0; x < frame.width; ++x) {
        bright += frame.data[x * 4 + 1] > 100 ? 1 : 0;
    }
    EXPECT_GT(bright, frame.width / 4);
}

// The window shows pictures at its own size; full-size pictures would be scaled there,
// on the main thread, every time one arrives.
TEST_F(MediaPlayerTest, PicturesArriveFittedToTheAreaTheyAreShownIn) {
    SinkEnvironment sinks("fakesink", nullptr);
    ASSERT_TRUE(test::MediaFiles::webmVideo(folder / "clip.webm", 1, 160, 120));
    struct Case {
        int areaWidth;
        int areaHeight;
        int width;
        int height;
    };
    // The smaller of the two ratios decides and the shape is kept: for 64x100 it is 64/160 = 0.4,
    // giving 64x48, and for 200x60 it is 60/120 = 0.5, giving 80x60.
    const std::vector<Case> cases = {
        {0, 0, 160, 120},      // no area: the decoded size
        {64, 100, 64, 48},     // narrower than the video
        {200, 60, 80, 60},     // lower than the video
        {400, 400, 160, 120},  // larger: never enlarged
        {-5, 30, 160, 120},    // no real area
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.areaWidth << "x" << c.areaHeight);
        auto player = MediaPlayer::create(uri("clip.webm"));
        player->setVideoArea(c.areaWidth, c.areaHeight);
        // Brings up the first picture without playing. The area is set before this, so that
        // picture already has to be fitted.
        player->preroll();
        ASSERT_TRUE(RunLoop::runUntil([&] { return player->currentFrame() != nullptr; }));
        EXPECT_EQ(player->currentFrame()->width, c.width);
        EXPECT_EQ(player->currentFrame()->height, c.height);
        EXPECT_GE(player->currentFrame()->stride, c.width * 4);
    }
}

TEST_F(MediaPlayerTest, AViewShowingPicturesInANewAreaGetsThemAtTheNewSize) {
    SinkEnvironment sinks("fakesink", nullptr);
    ASSERT_TRUE(test::MediaFiles::webmVideo(folder / "clip.webm", 3, 160, 120));
    auto player = MediaPlayer::create(uri("clip.webm"));
    auto view = std::make_shared<VideoView>(Rect{{0, 0}, {160, 120}});
    // Set before the view has a player, so setPlayer must pass the area on. The width decides:
    // 80/160 = 0.5, so 160x120 becomes 80x60, although the view itself is larger.
    view->setDisplayArea(80, 200);
    view->setPlayer(player);
    player->play();
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->currentFrame() != nullptr; }));
    EXPECT_EQ(player->currentFrame()->width, 80);
    EXPECT_EQ(player->currentFrame()->height, 60);
    // The window grew while playing: the next pictures follow.
    view->setDisplayArea(120, 90);
    // Pictures of the old size may still arrive first. The wait also stops at the end of the clip,
    // so a size that never changes fails in the checks below.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        const auto frame = player->currentFrame();
        return frame->width != 80 || player->state() == MediaPlayer::State::Ended;
    }));
    // Both ratios are 0.75 now, so the picture fills the new area exactly.
    EXPECT_EQ(player->currentFrame()->width, 120);
    EXPECT_EQ(player->currentFrame()->height, 90);
}

// Opening a source runs on a thread of the player's own. A player dropped while that
// runs must wait for it and take the pipeline down: no thread left behind, no picture
// handed to a player that is gone.
TEST_F(MediaPlayerTest, APlayerDroppedWhileItOpensItsSourceGoesDownCleanly) {
    SinkEnvironment sinks("fakesink", nullptr);
    ASSERT_TRUE(test::MediaFiles::webmVideo(folder / "clip.webm", 2, 160, 120));
    // Counts the threads of this process that carry the name of the player's own thread, as Linux
    // lists them: one folder for each thread, with the name in its comm file.
    const auto stateThreads = [] {
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            count += name == "media-state" ? 1 : 0;
        }
        return count;
    };
    // Compared with the count from before and not with zero, so threads of that name that are
    // already running do not matter.
    const int before = stateThreads();
    // The waits drop the player at different moments: at once, shortly after the start, and
    // somewhat later.
    for (const auto wait : {std::chrono::milliseconds(0), std::chrono::milliseconds(2),
                            std::chrono::milliseconds(20)}) {
        SCOPED_TRACE(wait.count());
        auto player = MediaPlayer::create(uri("clip.webm"));
        player->preroll();
        player->play();
        if (wait.count() > 0) {
            // The condition never holds, so this simply turns the run loop for the given time.
            RunLoop::runUntil([] { return false; }, wait);
        }
        player.reset();
        // Checked right after the drop without turning the run loop, so the thread must have ended
        // before reset() returns.
        EXPECT_EQ(stateThreads(), before);
    }
    // Pictures and messages of the dropped pipelines find nobody.
    RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(100));
}

TEST(PlayerViewControllerTest, FormatsTimes) {
    // Fractions are cut off, not rounded, so 5.9 gives 0:05. 3725 is 3600 + 2 * 60 + 5, and its
    // minutes get two digits only because hours stand before them. Negative times and NaN count as
    // zero.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0:00"},       {5.9, "0:05"},     {65, "1:05"}, {3599, "59:59"},
        {3600, "1:00:00"}, {3725, "1:02:05"}, {-3, "0:00"}, {std::nan(""), "0:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(PlayerViewController::formatTime(seconds), text) << seconds;
    }
}

TEST(PlayerViewControllerTest, ControlsFollowThePlayer) {
    SinkEnvironment sinks("fakesink", "fakesink");
    // This test has no fixture, so it makes its own sandbox, and does so before asking for the
    // documents folder.
    test::SandboxHome sandbox;
    const auto folder = Sandbox::current().documents();
    ASSERT_TRUE(test::MediaFiles::wavAudio(folder / "tone.wav", 3));
    auto controller = std::make_shared<PlayerViewController>();
    auto player = MediaPlayer::create(URL::fileURLWithPath(folder / "tone.wav").absoluteString());
    controller->setPlayer(player);
    EXPECT_EQ(controller->playPauseButton()->title(), "Play");
    // Before playing, the duration is not known, and the label shows dashes instead of a wrong
    // time.
    EXPECT_EQ(controller->remainingLabel()->text(), "--:--");
    controller->playPauseButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // The title and the duration may arrive in different turns, so the wait asks for both.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] { return controller->playPauseButton()->title() == "Pause" && player->duration(); }));
    // Brings the label and the slider up to date with the duration now, so the checks need not
    // wait for the next refresh.
    controller->refreshControls();
    EXPECT_EQ(controller->remainingLabel()->text().substr(0, 3), "-0:");
    EXPECT_NEAR(controller->positionSlider()->maximumValue(), 3, 0.1);
    // Acts as a user's drag does: the slider gets its value, then reports the change, and the
    // controller seeks the player there.
    controller->positionSlider()->setValue(2);
    controller->positionSlider()->sendActionsForControlEvents(ControlEvent::ValueChanged);
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->position() >= 1.9; }));
    controller->playPauseButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // The second press pauses, and both the player and the title show it without a turn of the run
    // loop.
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(controller->playPauseButton()->title(), "Play");
    controller->setShowsPlaybackControls(false);
    EXPECT_TRUE(controller->bottomBar()->isHidden());
}

TEST(SliderTest, ValuesStayInTheRangeAndTouchesSetThem) {
    auto slider = std::make_shared<Slider>(Rect{{0, 0}, {220, 40}});
    slider->setRange(0, 10);
    // The order matters: NaN is ignored and the previous value kept, which is 10 because 11 was
    // just cut to the maximum.
    const std::vector<std::pair<double, double>> cases = {
        {5, 5}, {-1, 0}, {11, 10}, {std::nan(""), 10}};
    for (const auto& [value, kept] : cases) {
        slider->setValue(value);
        EXPECT_EQ(slider->value(), kept) << value;
    }
    slider->setRange(5, 1);  // refused
    EXPECT_EQ(slider->maximumValue(), 10);
    int changes = 0;
    slider->addTarget(ControlEvent::ValueChanged, [&](Control&, unsigned) { ++changes; });
    // The usable track leaves out 10 at each end, so it is 200 of the 220 wide. A touch at 60 is
    // 50 along it, and 50/200 of the range 0 to 10 is 2.5.
    slider->touchesBegan(Point{10 + 50, 20});  // a quarter along the usable track
    EXPECT_NEAR(slider->value(), 2.5, 1e-9);
    slider->touchesMoved(Point{10 + 200, 20});
    EXPECT_EQ(slider->value(), 10);
    slider->touchesEnded(Point{10 + 200, 20});
    // The first touch and the move each report one change; lifting the finger at the same place
    // adds none.
    EXPECT_EQ(changes, 2);
    slider->layoutIfNeeded();
    // The thumb is centred on the value: the maximum lies at 210, and the left edge of the thumb
    // is 10 before that.
    EXPECT_EQ(slider->thumbView()->frame().minX(), 200);
}

}  // namespace
}  // namespace vellora::platform
