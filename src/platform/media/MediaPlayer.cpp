#include "platform/media/MediaPlayer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/media/MediaSourceGuard.h"

namespace vellora::platform {
namespace {

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (gst_init_check(nullptr, nullptr, &error) == FALSE) {
            Log::error("media: cannot initialise GStreamer: {}",
                       error != nullptr ? error->message : "unknown reason");
            g_clear_error(&error);
            return;
        }
        MediaSourceGuard::install();
    });
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// A sink plays in real time, whichever it is: a fake sink would otherwise race to the end.
void playInRealTime(GstElement* sink) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync") != nullptr) {
        g_object_set(sink, "sync", TRUE, nullptr);
    }
}

// The newest decoded picture, handed from a streaming thread to the main thread. One
// sample at most waits here: a newer one replaces it.
struct FrameSlot {
    std::mutex lock;
    GstSample* pending = nullptr;
    bool posted = false;
    std::weak_ptr<MediaPlayer> owner;

    ~FrameSlot() {
        if (pending != nullptr) {
            gst_sample_unref(pending);
        }
    }
};

// What the picture output takes: BGRA, and at most the area's size when one is given
// (square pixels, so the size is the display size).
GstCaps* pictureCaps(int width, int height) {
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
    if (width > 0 && height > 0) {
        gst_caps_set_simple(caps, "width", GST_TYPE_INT_RANGE, 1, width, "height",
                            GST_TYPE_INT_RANGE, 1, height, "pixel-aspect-ratio", GST_TYPE_FRACTION,
                            1, 1, nullptr);
    }
    return caps;
}

// Changes the pipeline's state on a thread of its own. Going from nothing to paused opens
// the source and builds the decoders before it returns, which takes from a few to some
// hundred milliseconds: the window goes on drawing meanwhile. Only the newest wanted
// state matters, so requests made while one is applied collapse into the next one.
class StateChanger {
  public:
    explicit StateChanger(GstElement* element) : element_(element) {}
    StateChanger(const StateChanger&) = delete;
    StateChanger& operator=(const StateChanger&) = delete;

    // Waits for a change in flight (pending ones are dropped); the pipeline's owner then
    // takes it down.
    ~StateChanger() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void request(GstState state) {
        {
            std::lock_guard guard(lock_);
            wanted_ = state;
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { run(); });
            }
        }
        wake_.notify_one();
    }

    // On the caller's thread, after a change in flight; what was pending is dropped.
    void changeNow(GstState state) {
        {
            std::lock_guard guard(lock_);
            wanted_.reset();
        }
        std::lock_guard applying(applying_);
        gst_element_set_state(element_, state);
    }

  private:
    void run() {
        pthread_setname_np(pthread_self(), "media-state");
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || wanted_.has_value(); });
            if (stopping_) {
                return;
            }
            const GstState state = *std::exchange(wanted_, std::nullopt);
            std::lock_guard applying(applying_);
            guard.unlock();
            gst_element_set_state(element_, state);
            guard.lock();
        }
    }

    GstElement* element_;  // the pipeline's owner keeps it
    std::mutex lock_;      // guards wanted_, stopping_ and thread_
    std::mutex applying_;  // held while a state is applied
    std::condition_variable wake_;
    std::optional<GstState> wanted_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

struct MediaPlayer::Pipeline {
    GstElement* playbin = nullptr;
    std::unique_ptr<StateChanger> states;
    // The caps filter in front of the picture output; the player's bin owns it.
    GstElement* pictureSize = nullptr;
    guint busWatch = 0;
    std::shared_ptr<FrameSlot> frames;
    // The pictures' layout, read again only when their caps change (held, so the same
    // address is the same caps).
    GstCaps* pictureCaps = nullptr;
    GstVideoInfo pictureInfo{};

    ~Pipeline() {
        if (busWatch != 0) {
            g_source_remove(busWatch);
        }
        states.reset();
        if (pictureCaps != nullptr) {
            gst_caps_unref(pictureCaps);
        }
        if (playbin != nullptr) {
            // Joins the streaming threads, so no picture arrives after this.
            gst_element_set_state(playbin, GST_STATE_NULL);
            gst_object_unref(playbin);
        }
    }

    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
        return hand(gst_app_sink_pull_sample(sink), data);
    }

    // The first picture, decoded before playback starts.
    static GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer data) {
        return hand(gst_app_sink_pull_preroll(sink), data);
    }

    static GstFlowReturn hand(GstSample* sample, gpointer data) {
        auto& slot = **static_cast<std::shared_ptr<FrameSlot>*>(data);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        std::lock_guard guard(slot.lock);
        if (slot.pending != nullptr) {
            gst_sample_unref(slot.pending);  // stale: the window never saw it
        }
        slot.pending = sample;
        if (!slot.posted) {
            slot.posted = true;
            MainQueue::post([owner = slot.owner] {
                if (auto player = owner.lock()) {
                    player->deliverFrame();
                }
            });
        }
        return GST_FLOW_OK;
    }

    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        if (auto player = static_cast<std::weak_ptr<MediaPlayer>*>(data)->lock()) {
            try {
                player->handleMessage(message);
            } catch (const std::exception& e) {
                Log::error("media: {}", e.what());
            }
        }
        return G_SOURCE_CONTINUE;
    }
};

void MediaPlayer::prepareInBackground() {
    static std::once_flag once;
    std::call_once(once, [] {
        // GStreamer keeps its plug-in registry in ~/.cache unless told otherwise; an
        // application keeps what it caches in its own cache folder. Set here, on the main
        // thread, before the library reads it.
        if (g_getenv("GST_REGISTRY") == nullptr) {
            const auto registry = Sandbox::current().webCache() / "gstreamer-1.0" / "registry.bin";
            g_setenv("GST_REGISTRY", registry.c_str(), FALSE);
        }
        BackgroundQueue::shared().submit([] {
            initialiseOnce();
            // Loading a factory loads its plug-in's library, once per process.
            for (const char* name : {"playbin", "autoaudiosink", "videoconvertscale", "capsfilter",
                                     "appsink", "uridecodebin", "decodebin", "typefind"}) {
                if (GstElementFactory* factory = gst_element_factory_find(name)) {
                    if (GstPluginFeature* loaded =
                            gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
                        gst_object_unref(loaded);
                    }
                    gst_object_unref(factory);
                }
            }
        });
    });
}

std::shared_ptr<MediaPlayer> MediaPlayer::create(std::string uri) {
    // Read here, on the main thread: the sources check against it on the library's threads.
    MediaSourceGuard::setAccess(SandboxAccess::current());
    std::shared_ptr<MediaPlayer> player(new MediaPlayer(std::move(uri)));
    player->build();
    return player;
}

MediaPlayer::MediaPlayer(std::string uri) : uri_(std::move(uri)) {
}

MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::build() {
    initialiseOnce();
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->playbin = gst_element_factory_make("playbin", nullptr);
    if (pipeline->playbin == nullptr) {
        failureText_ = "Media playback is not available: the playbin element is missing.";
        return;
    }
    gst_object_ref_sink(pipeline->playbin);
    pipeline->states = std::make_unique<StateChanger>(pipeline->playbin);
    g_object_set(pipeline->playbin, "uri", uri_.c_str(), nullptr);

    const std::string audioName = environment("VELLORA_AUDIO_SINK");
    GstElement* audio =
        gst_element_factory_make(audioName.empty() ? "autoaudiosink" : audioName.c_str(), nullptr);
    if (audio == nullptr) {
        failureText_ = "Cannot create the audio output \"" + audioName + "\".";
        return;
    }
    playInRealTime(audio);
    g_object_set(pipeline->playbin, "audio-sink", audio, nullptr);

    const std::string videoName = environment("VELLORA_VIDEO_SINK");
    GstElement* video = nullptr;
    if (videoName.empty()) {
        // Pictures are scaled and converted in one pass, on the streaming thread, to the
        // size they are shown at; the caps filter says which.
        video = gst_bin_new(nullptr);
        GstElement* convert = gst_element_factory_make("videoconvertscale", nullptr);
        GstElement* size = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (convert == nullptr || size == nullptr || sink == nullptr) {
            for (GstElement* element : {video, convert, size, sink}) {
                if (element != nullptr) {
                    gst_object_unref(gst_object_ref_sink(element));
                }
            }
            failureText_ = "Cannot create the video output.";
            return;
        }
        // Opaque pictures whatever the source, so the window may take them as they are.
        gst_util_set_object_arg(G_OBJECT(convert), "alpha-mode", "set");
        GstCaps* caps = pictureCaps(areaWidth_, areaHeight_);
        g_object_set(size, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(sink, "max-buffers", 1U, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
        playInRealTime(sink);
        gst_bin_add_many(GST_BIN(video), convert, size, sink, nullptr);
        gst_element_link_many(convert, size, sink, nullptr);
        GstPad* input = gst_element_get_static_pad(convert, "sink");
        gst_element_add_pad(video, gst_ghost_pad_new("sink", input));
        gst_object_unref(input);
        pipeline->pictureSize = size;
        pipeline->frames = std::make_shared<FrameSlot>();
        pipeline->frames->owner = weak_from_this();
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Pipeline::onNewSample;
        callbacks.new_preroll = &Pipeline::onNewPreroll;
        gst_app_sink_set_callbacks(
            GST_APP_SINK(sink), &callbacks, new std::shared_ptr<FrameSlot>(pipeline->frames),
            [](gpointer data) { delete static_cast<std::shared_ptr<FrameSlot>*>(data); });
    } else {
        video = gst_element_factory_make(videoName.c_str(), nullptr);
        if (video == nullptr) {
            failureText_ = "Cannot create the video output \"" + videoName + "\".";
            return;
        }
        playInRealTime(video);
    }
    g_object_set(pipeline->playbin, "video-sink", video, nullptr);

    GstBus* bus = gst_element_get_bus(pipeline->playbin);
    pipeline->busWatch = gst_bus_add_watch_full(
        bus, G_PRIORITY_DEFAULT, &Pipeline::onBusMessage,
        new std::weak_ptr<MediaPlayer>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<MediaPlayer>*>(data); });
    gst_object_unref(bus);
    pipeline_ = std::move(pipeline);
}

void MediaPlayer::play() {
    if (state_ == State::Failed) {
        return;
    }
    if (!pipeline_) {
        // Built without a pipeline: the failure is heard in a later turn, as any other.
        state_ = State::Failed;
        MainQueue::post([weak = weak_from_this()] {
            if (auto player = weak.lock()) {
                player->emit(Event::StateChanged);
                player->emit(Event::Failed);
            }
        });
        return;
    }
    const bool fromTheEnd = state_ == State::Ended;
    if (fromTheEnd) {
        gst_element_seek_simple(pipeline_->playbin, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH), 0);
    }
    wantsPlaying_ = true;
    if (buffering_ >= 100) {
        GstState current = GST_STATE_NULL;
        gst_element_get_state(pipeline_->playbin, &current, nullptr, 0);
        pipeline_->states->request(GST_STATE_PLAYING);
        if (fromTheEnd && current == GST_STATE_PLAYING) {
            // The pipeline never left playing at the end: no state change will tell.
            setState(State::Playing);
        }
    }
}

void MediaPlayer::preroll() {
    if (pipeline_ && state_ == State::Stopped && !wantsPlaying_) {
        pipeline_->states->request(GST_STATE_PAUSED);
    }
}

void MediaPlayer::pause() {
    if (!pipeline_ || state_ == State::Failed) {
        return;
    }
    wantsPlaying_ = false;
    pipeline_->states->request(GST_STATE_PAUSED);
    if (state_ == State::Playing) {
        setState(State::Paused);
    }
}

void MediaPlayer::seek(double seconds) {
    if (!pipeline_ || state_ == State::Failed) {
        return;
    }
    const auto target = static_cast<gint64>(std::max(0.0, seconds) * GST_SECOND);
    // To the position asked for, not the key frame before it: a clip with few key frames
    // would otherwise go back to its start whatever the slider says.
    gst_element_seek_simple(pipeline_->playbin, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            target);
    if (state_ == State::Ended) {
        setState(State::Paused);
    }
}

double MediaPlayer::position() const {
    if (state_ == State::Ended && duration_) {
        return *duration_;
    }
    gint64 position = 0;
    if (!pipeline_ ||
        gst_element_query_position(pipeline_->playbin, GST_FORMAT_TIME, &position) == FALSE ||
        position < 0) {
        return 0;
    }
    return static_cast<double>(position) / GST_SECOND;
}

std::optional<double> MediaPlayer::duration() const {
    return duration_;
}

void MediaPlayer::setVideoArea(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == 0 || height == 0) {
        width = height = 0;
    }
    if (width == areaWidth_ && height == areaHeight_) {
        return;
    }
    areaWidth_ = width;
    areaHeight_ = height;
    if (pipeline_ && pipeline_->pictureSize != nullptr) {
        // The filter asks upstream to negotiate again; the next picture has the new size.
        GstCaps* caps = pictureCaps(width, height);
        g_object_set(pipeline_->pictureSize, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
}

std::shared_ptr<const VideoFrame> MediaPlayer::currentFrame() const {
    return frame_;
}

MediaPlayer::ObserverId MediaPlayer::addObserver(Observer observer) {
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void MediaPlayer::removeObserver(ObserverId id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void MediaPlayer::emit(Event event) {
    // An observer may remove itself or others, or drop the last reference to this player.
    const auto keepAlive = shared_from_this();
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) {
        const bool stillObserving = std::any_of(observers_.begin(), observers_.end(),
                                                [id = id](const auto& e) { return e.first == id; });
        if (stillObserving) {
            observer(event);
        }
    }
}

void MediaPlayer::setState(State state) {
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit(Event::StateChanged);
}

void MediaPlayer::fail(std::string text) {
    if (state_ == State::Failed) {
        return;
    }
    failureText_ = std::move(text);
    wantsPlaying_ = false;
    if (pipeline_) {
        // At once: no picture or message of the failed pipeline should follow.
        pipeline_->states->changeNow(GST_STATE_NULL);
    }
    setState(State::Failed);
    emit(Event::Failed);
}

void MediaPlayer::deliverFrame() {
    if (!pipeline_ || !pipeline_->frames) {
        return;
    }
    GstSample* sample = nullptr;
    {
        std::lock_guard guard(pipeline_->frames->lock);
        sample = std::exchange(pipeline_->frames->pending, nullptr);
        pipeline_->frames->posted = false;
    }
    if (sample == nullptr) {
        return;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer != nullptr && buffer == frameBuffer_) {
        // The picture decoded before playback comes again when playback starts. The
        // current frame holds that buffer, so the same address is the same picture.
        gst_sample_unref(sample);
        return;
    }
    GstCaps* caps = gst_sample_get_caps(sample);
    if (caps != nullptr && caps != pipeline_->pictureCaps) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, caps) == FALSE) {
            gst_sample_unref(sample);
            return;
        }
        gst_caps_replace(&pipeline_->pictureCaps, caps);
        pipeline_->pictureInfo = info;
    }
    if (buffer == nullptr || caps == nullptr) {
        gst_sample_unref(sample);
        return;
    }
    const GstVideoInfo& info = pipeline_->pictureInfo;
    struct Mapped {
        GstSample* sample;
        GstMapInfo map;
    };
    auto* mapped = new Mapped{sample, {}};
    if (gst_buffer_map(buffer, &mapped->map, GST_MAP_READ) == FALSE) {
        gst_sample_unref(sample);
        delete mapped;
        return;
    }
    auto frame = std::make_shared<VideoFrame>();
    frame->width = GST_VIDEO_INFO_WIDTH(&info);
    frame->height = GST_VIDEO_INFO_HEIGHT(&info);
    frame->stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    frame->data = mapped->map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
    frame->serial = ++framesDelivered_;
    frame->keepAlive = std::shared_ptr<void>(mapped, [](void* data) {
        auto* m = static_cast<Mapped*>(data);
        gst_buffer_unmap(gst_sample_get_buffer(m->sample), &m->map);
        gst_sample_unref(m->sample);
        delete m;
    });
    frameBuffer_ = buffer;
    frame_ = std::move(frame);
    emit(Event::Frame);
}

void MediaPlayer::handleMessage(void* raw) {
    auto* message = static_cast<GstMessage*>(raw);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            wantsPlaying_ = false;
            if (gint64 length = 0;
                gst_element_query_duration(pipeline_->playbin, GST_FORMAT_TIME, &length) != FALSE &&
                length > 0) {
                duration_ = static_cast<double>(length) / GST_SECOND;
            }
            setState(State::Ended);
            emit(Event::Ended);
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            std::string text = error != nullptr && error->message != nullptr ? error->message : "";
            if (debug != nullptr) {
                std::string details(debug);
                std::replace(details.begin(), details.end(), '\n', ' ');  // one log line
                Log::info("media: {} ({})", text, details);
            }
            g_clear_error(&error);
            g_free(debug);
            if (!missingPlugins_.empty()) {
                // The library's own text only says a plug-in is missing; name it.
                std::string names;
                for (const auto& name : missingPlugins_) {
                    names += (names.empty() ? "" : ", ") + name;
                }
                text = "This media needs a plug-in that is not installed: " + names + ".";
            }
            fail(text.empty() ? std::string("The media could not be played.") : text);
            break;
        }
        case GST_MESSAGE_ELEMENT:
            if (gst_is_missing_plugin_message(message) != FALSE) {
                gchar* description = gst_missing_plugin_message_get_description(message);
                const std::string name = description != nullptr ? description : "";
                g_free(description);
                if (!name.empty()) {
                    missingPlugins_.push_back(name);
                }
                // A stream nothing here decodes would play without it (sound over a black
                // picture) and be taken for success: the media fails, naming what is missing.
                fail("This media needs a plug-in that is not installed: " +
                     (name.empty() ? std::string("unknown") : name) + ".");
            }
            break;
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_->playbin) &&
                state_ != State::Failed) {
                GstState newState = GST_STATE_NULL;
                gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
                if (newState == GST_STATE_PLAYING) {
                    setState(State::Playing);
                } else if (newState == GST_STATE_PAUSED && state_ != State::Ended) {
                    setState(State::Paused);
                }
            }
            break;
        case GST_MESSAGE_ASYNC_DONE:
        case GST_MESSAGE_DURATION_CHANGED:
            if (gint64 length = 0;
                gst_element_query_duration(pipeline_->playbin, GST_FORMAT_TIME, &length) != FALSE &&
                length > 0) {
                const double seconds = static_cast<double>(length) / GST_SECOND;
                if (duration_ != seconds) {
                    duration_ = seconds;
                    emit(Event::DurationChanged);
                }
            }
            break;
        case GST_MESSAGE_BUFFERING: {
            gint percent = 100;
            gst_message_parse_buffering(message, &percent);
            buffering_ = percent;
            // Wait while the network catches up, then go on where the viewer wanted.
            if (wantsPlaying_) {
                pipeline_->states->request(percent < 100 ? GST_STATE_PAUSED : GST_STATE_PLAYING);
            }
            emit(Event::Buffering);
            break;
        }
        default:
            break;
    }
}

}  // namespace vellora::platform
