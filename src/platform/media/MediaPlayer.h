#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellora::platform {

// One decoded video picture: rows of stride bytes, four bytes a pixel in memory order
// blue, green, red, alpha (always opaque, so also valid as premultiplied alpha). The
// pixels stay valid while the frame lives.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* data = nullptr;
    std::uint64_t serial = 0;
    std::shared_ptr<void> keepAlive;
};

// Plays one media URL (http, https or file) with sound and, for video, pictures for a
// VideoView. Whatever the media leads to (a playlist's segments, a redirect) is read
// only over http or https or from a file the application may read (MediaSourceGuard);
// anything else fails the playback before it is opened. Decoding runs on the media library's own
// threads, and so do the pipeline's state changes (opening a source takes a while); every event
// reaches the observers on the main thread, in a later main-loop turn. Only the newest decoded
// picture is kept, so a slow window drops stale frames rather than queueing them.
//
// The outputs are the machine's: the audio sink is VELLORA_AUDIO_SINK (an element name,
// "autoaudiosink" when unset), the video sink VELLORA_VIDEO_SINK (when unset, pictures
// are handed to the window). Headless runs set both to "fakesink".
// Create with create(); main thread only.
class MediaPlayer : public std::enable_shared_from_this<MediaPlayer> {
  public:
    enum class Event { StateChanged, DurationChanged, Buffering, Frame, Ended, Failed };
    enum class State { Stopped, Paused, Playing, Ended, Failed };
    using Observer = std::function<void(Event)>;
    using ObserverId = std::uint64_t;

    // Nothing plays until play(). A player that cannot be built fails at play().
    static std::shared_ptr<MediaPlayer> create(std::string uri);
    // Sets the media library up and loads the elements every player uses, on a background
    // thread: the first create() on the main thread then does not wait for them.
    static void prepareInBackground();
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    const std::string& uri() const { return uri_; }

    // Opens and decodes up to the first picture without playing, so play() shows it at
    // once; failures are reported as ever.
    void preroll();
    // From the end, play starts again at the beginning. Ignored once failed.
    void play();
    void pause();
    // Seconds from the start, clamped at 0.
    void seek(double seconds);

    State state() const { return state_; }
    bool isPlaying() const { return state_ == State::Playing; }
    // Seconds; 0 before anything played.
    double position() const;
    // Seconds, once known.
    std::optional<double> duration() const;
    // Percent of the network buffer filled; 100 when nothing is buffering.
    int bufferingPercent() const { return buffering_; }
    // The text of the failure that stopped playback; empty until then.
    const std::string& failureText() const { return failureText_; }

    // The area, in pixels, the pictures are shown in: from the next decoded picture on
    // they arrive scaled down to fit it, keeping their aspect ratio, so the window need
    // not scale (or upload) full-size pictures. They are never enlarged: that would only
    // add pixels to move. 0 by 0, the default, keeps the decoded size.
    void setVideoArea(int width, int height);

    // The newest picture, or null before the first (or when another video sink is set).
    std::shared_ptr<const VideoFrame> currentFrame() const;
    // Pictures delivered to the main thread so far.
    std::uint64_t framesDelivered() const { return framesDelivered_; }

    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

    struct Pipeline;

  private:
    explicit MediaPlayer(std::string uri);
    void build();
    void emit(Event event);
    void fail(std::string text);
    void handleMessage(void* message);
    void deliverFrame();
    void setState(State state);

    friend struct Pipeline;

    std::string uri_;
    std::unique_ptr<Pipeline> pipeline_;
    State state_ = State::Stopped;
    bool wantsPlaying_ = false;
    int buffering_ = 100;
    std::string failureText_;
    std::vector<std::string> missingPlugins_;
    std::optional<double> duration_;
    std::uint64_t framesDelivered_ = 0;
    std::shared_ptr<const VideoFrame> frame_;
    const void* frameBuffer_ = nullptr;  // the buffer frame_ shows (frame_ holds it)
    std::vector<std::pair<ObserverId, Observer>> observers_;
    ObserverId nextObserver_ = 1;
    int areaWidth_ = 0;
    int areaHeight_ = 0;
};

}  // namespace vellora::platform
