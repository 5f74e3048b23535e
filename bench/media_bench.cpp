// The media player against GStreamer's playbin with the same outputs, in a running
// application on one display. The clip is a 720p VP8 video of ten seconds, made at run
// time by the tests' media maker.
//
// - First picture: from StreamingMedia's playVideo until the player's picture widget in
//   the window holds the first decoded picture. The baseline is a playbin in this process
//   with the same outputs (an appsink taking BGRA pictures, the same audio sink), whose
//   first picture is handed to the main thread and set on a GtkPicture in a window of
//   its own. The two sides take turns.
// - CPU: the process's CPU time while the player plays the whole clip (playVideo to its
//   end reply, pictures shown in the window), against the CPU time of the gst-launch-1.0
//   program playing the same clip with playbin into X's own video window (ximagesink),
//   which converts and shows every picture as a player would. The two take turns three
//   times; the medians are compared.
//
// Needs a display; without one it says so and does nothing (run it under xvfb-run).
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchApplication.h"
#include "MediaFiles.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URL.h"
#include "platform/media/PlayerViewController.h"
#include "platform/media/VideoView.h"
#include "plugins/media/StreamingMedia.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vellora::Json;
using vellora::platform::RunLoop;

// The pipeline's own start to its first picture varies from tens to hundreds of
// milliseconds between runs, on both sides: the median needs many runs to settle.
constexpr int kFirstPictureRuns = 15;
constexpr double kClipSeconds = 10;
constexpr int kCpuRuns = 3;
constexpr auto kPatience = std::chrono::seconds(30);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// CPU time of this process's threads by name, read from /proc: where the player's time
// goes (the window's main thread, the decoder, the picture converter). A thread's last
// reading counts, so one that ends before the end is still counted.
class ThreadCpu {
  public:
    ThreadCpu() { sample(true); }

    void sample(bool atStart = false) {
        for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
            std::ifstream in(entry.path() / "stat");
            std::string text;
            std::getline(in, text);
            const auto open = text.find('(');
            const auto close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) {
                continue;
            }
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            long long ticks = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14 || i == 15) {
                    ticks += std::stoll(field);  // user and system time
                }
            }
            auto& thread = threads_[entry.path().filename().string()];
            thread.name = text.substr(open + 1, close - open - 1);
            if (atStart) {
                thread.start = ticks;
            }
            thread.last = ticks;
        }
    }

    // "name s, name s, ..." for the threads that took at least 10 ms, largest first.
    std::string summary() const {
        std::map<std::string, double> byName;
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        for (const auto& [id, thread] : threads_) {
            byName[thread.name] += static_cast<double>(thread.last - thread.start) / tick;
        }
        std::vector<std::pair<double, std::string>> sorted;
        for (const auto& [name, seconds] : byName) {
            if (seconds >= 0.01) {
                sorted.emplace_back(seconds, name);
            }
        }
        std::sort(sorted.rbegin(), sorted.rend());
        std::string text;
        for (const auto& [seconds, name] : sorted) {
            char line[128];
            std::snprintf(line, sizeof line, "%s%s %.2f s", text.empty() ? "" : ", ", name.c_str(),
                          seconds);
            text += line;
        }
        return text;
    }

  private:
    struct Thread {
        std::string name;
        long long start = 0;
        long long last = 0;
    };
    std::map<std::string, Thread> threads_;
};

// Turns the main loop the way the application's own loop does: it sleeps until something
// is due. Everything the wait looks at (the reply, the player's dismissal) happens on the
// main thread, so no condition needs polling; a poll every few milliseconds would be
// charged to the player's CPU time. `every` runs each second, if given.
bool runMainLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                      const std::function<void()>& every = {}) {
    struct Wait {
        bool timedOut = false;
        const std::function<void()>* every = nullptr;
    } wait;
    wait.every = &every;
    const guint deadline = g_timeout_add(
        static_cast<guint>(timeout.count()),
        [](gpointer data) -> gboolean {
            static_cast<Wait*>(data)->timedOut = true;
            return G_SOURCE_REMOVE;
        },
        &wait);
    const guint ticker = every ? g_timeout_add(
                                     1000,
                                     [](gpointer data) -> gboolean {
                                         (*static_cast<Wait*>(data)->every)();
                                         return G_SOURCE_CONTINUE;
                                     },
                                     &wait)
                               : 0;
    bool satisfied = condition();
    while (!satisfied && !wait.timedOut) {
        g_main_context_iteration(nullptr, TRUE);
        satisfied = condition();
    }
    if (!wait.timedOut) {
        g_source_remove(deadline);
    }
    if (ticker != 0) {
        g_source_remove(ticker);
    }
    return satisfied;
}

// The audio output the player takes, so both sides open the same one.
std::string audioSinkName() {
    const char* name = std::getenv("VELLORA_AUDIO_SINK");
    return name != nullptr && *name != '\0' ? name : "autoaudiosink";
}

// The application with the media plug-in, playing as script would ask it to.
class Player {
  public:
    explicit Player(const fs::path& root)
        : application_(root,
                       "    <feature name=\"StreamingMedia\"><param name=\"ios-package\" "
                       "value=\"StreamingMedia\" /></feature>\n",
                       "<!doctype html><html><head><title>Player</title></head>"
                       "<body><p>The application's page.</p></body></html>"),
          plugin_(application_.plugin<vellora::StreamingMedia>("StreamingMedia")) {}

    // The folder the application may play files from.
    static fs::path mediaFolder() { return vellora::platform::Sandbox::current().documents(); }

    // Seconds from playVideo to the first picture in the window's picture widget; the
    // player is closed again afterwards.
    double firstPicture(const std::string& url) {
        const auto start = Clock::now();
        const std::string callbackId = play(url);
        const bool shown = RunLoop::runUntil(
            [&] {
                const auto& controller = plugin_->moviePlayer();
                const auto video = controller ? controller->videoView() : nullptr;
                // Shown once the presenter's widget exists and a picture has reached it.
                return video && video->framesShown() > 0 && video->nativeWidgetHolder();
            },
            kPatience);
        const double seconds = secondsSince(start);
        if (!shown) {
            throw std::runtime_error("the player showed no picture");
        }
        plugin_->moviePlayer()->done();
        waitForTheEnd(callbackId);
        return seconds;
    }

    // CPU seconds of this process from playVideo to the reply at the clip's end; the
    // player's slide out of the window afterwards is not counted, but its CPU time is
    // added to closingSeconds. The threads' share is sampled each second while it plays.
    double cpuForWholeClip(const std::string& url, double& wallSeconds, double& closingSeconds,
                           ThreadCpu& threads) {
        const double before = processCpuSeconds();
        const auto start = Clock::now();
        const std::string callbackId = play(url);
        waitFor([&] { return application_.recorder().answered(callbackId); },
                [&] { threads.sample(); });
        threads.sample();
        wallSeconds = secondsSince(start);
        const double played = processCpuSeconds();
        waitForTheEnd(callbackId);
        closingSeconds += processCpuSeconds() - played;
        return played - before;
    }

  private:
    std::string play(const std::string& url) {
        application_.recorder().clear();
        return application_.call(*plugin_, "StreamingMedia", "playVideo",
                                 Json::array({url, Json::object()}));
    }

    // `meanwhile` runs each second while waiting.
    static void waitFor(const std::function<bool()>& condition,
                        const std::function<void()>& meanwhile = {}) {
        if (!runMainLoopUntil(condition, std::chrono::seconds(static_cast<int>(kClipSeconds) + 30),
                              meanwhile)) {
            throw std::runtime_error("the player never answered");
        }
    }

    void waitForTheEnd(const std::string& callbackId) {
        waitFor([&] {
            return application_.recorder().answered(callbackId) &&
                   application_.settledWithNothingPresented();
        });
        const auto& reply = application_.recorder().replies.at(callbackId);
        if (reply.status() != vellora::VLRCommandStatus::OK) {
            throw std::runtime_error("the player failed: " + reply.message().dump());
        }
    }

    vellora::bench::BenchApplication application_;
    std::shared_ptr<vellora::StreamingMedia> plugin_;
};

// playbin with the player's outputs, its first picture set on a GtkPicture.
class RawPlaybin {
  public:
    RawPlaybin() {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 390, 844);
        picture_ = gtk_picture_new();
        gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_CONTAIN);
        gtk_window_set_child(GTK_WINDOW(window_), picture_);
        gtk_window_present(GTK_WINDOW(window_));
    }
    RawPlaybin(const RawPlaybin&) = delete;
    RawPlaybin& operator=(const RawPlaybin&) = delete;
    ~RawPlaybin() { gtk_window_destroy(GTK_WINDOW(window_)); }

    double firstPicture(const std::string& url) {
        gtk_picture_set_paintable(GTK_PICTURE(picture_), nullptr);
        auto state = std::make_shared<State>();
        state->picture = picture_;
        const auto start = Clock::now();
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        GstElement* audio = gst_element_factory_make(audioSinkName().c_str(), nullptr);
        GstElement* video = gst_element_factory_make("appsink", nullptr);
        if (playbin == nullptr || audio == nullptr || video == nullptr) {
            throw std::runtime_error("cannot make playbin and its sinks");
        }
        gst_object_ref_sink(playbin);
        GstCaps* caps =
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
        g_object_set(video, "caps", caps, "max-buffers", 1U, "drop", TRUE, "enable-last-sample",
                     FALSE, "sync", TRUE, nullptr);
        gst_caps_unref(caps);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(audio), "sync") != nullptr) {
            g_object_set(audio, "sync", TRUE, nullptr);
        }
        GstAppSinkCallbacks callbacks{};
        callbacks.new_preroll = [](GstAppSink* sink, gpointer data) {
            return hand(gst_app_sink_pull_preroll(sink), data);
        };
        callbacks.new_sample = [](GstAppSink* sink, gpointer data) {
            return hand(gst_app_sink_pull_sample(sink), data);
        };
        gst_app_sink_set_callbacks(
            GST_APP_SINK(video), &callbacks, new std::shared_ptr<State>(state),
            [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
        g_object_set(playbin, "uri", url.c_str(), "audio-sink", audio, "video-sink", video,
                     nullptr);
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        const bool shown = RunLoop::runUntil([&] { return state->shown.load(); }, kPatience);
        const double seconds = secondsSince(start);
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        // Its window would go on drawing the picture, converting every pixel each time,
        // while the player's turn is measured.
        gtk_picture_set_paintable(GTK_PICTURE(picture_), nullptr);
        if (!shown) {
            throw std::runtime_error("playbin showed no picture");
        }
        return seconds;
    }

  private:
    struct State {
        GtkWidget* picture = nullptr;
        std::atomic<bool> handed{false};
        std::atomic<bool> shown{false};
    };

    // The first picture goes to the main thread; the rest are dropped.
    static GstFlowReturn hand(GstSample* sample, gpointer data) {
        const auto& state = *static_cast<std::shared_ptr<State>*>(data);
        if (sample == nullptr || state->handed.exchange(true)) {
            if (sample != nullptr) {
                gst_sample_unref(sample);
            }
            return GST_FLOW_OK;
        }
        struct Delivery {
            std::shared_ptr<State> state;
            GstSample* sample;
        };
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer pending) {
                auto* delivery = static_cast<Delivery*>(pending);
                show(*delivery->state, delivery->sample);
                return G_SOURCE_REMOVE;
            },
            new Delivery{state, sample},
            [](gpointer pending) { delete static_cast<Delivery*>(pending); });
        return GST_FLOW_OK;
    }

    // Wraps the sample's pixels, as the player does, and sets them on the picture.
    static void show(State& state, GstSample* sample) {
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        struct Mapped {
            GstSample* sample;
            GstMapInfo map;
        };
        auto* mapped = new Mapped{sample, {}};
        if (buffer == nullptr ||
            gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) == FALSE ||
            gst_buffer_map(buffer, &mapped->map, GST_MAP_READ) == FALSE) {
            gst_sample_unref(sample);
            delete mapped;
            return;
        }
        const auto stride = static_cast<gsize>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
        const auto height = static_cast<gsize>(GST_VIDEO_INFO_HEIGHT(&info));
        GBytes* bytes = g_bytes_new_with_free_func(
            mapped->map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0), stride * height,
            [](gpointer data) {
                auto* m = static_cast<Mapped*>(data);
                gst_buffer_unmap(gst_sample_get_buffer(m->sample), &m->map);
                gst_sample_unref(m->sample);
                delete m;
            },
            mapped);
        GdkTexture* texture =
            gdk_memory_texture_new(GST_VIDEO_INFO_WIDTH(&info), static_cast<int>(height),
                                   GDK_MEMORY_B8G8R8A8, bytes, stride);
        g_bytes_unref(bytes);
        gtk_picture_set_paintable(GTK_PICTURE(state.picture), GDK_PAINTABLE(texture));
        g_object_unref(texture);
        state.shown = true;
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* picture_ = nullptr;
};

// CPU seconds gst-launch-1.0 takes to play the clip with playbin into the video sink
// given (a gst-launch-1.0 description), and its wall time.
double gstLaunchCpu(const std::string& url, const std::string& videoSink, double& wallSeconds) {
    const std::vector<std::string> argv = {
        "/usr/bin/gst-launch-1.0",      "-q", "playbin", "uri=" + url, "video-sink=" + videoSink,
        "audio-sink=" + audioSinkName()};
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("gst-launch-1.0 did not play the clip into " + videoSink);
    }
    wallSeconds = secondsSince(start);
    return cpuSeconds(usage);
}

void firstPicture(Player& player, RawPlaybin& raw, const std::string& url) {
    // One unmeasured run each for warm caches and plug-ins, then turns.
    player.firstPicture(url);
    raw.firstPicture(url);
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int i = 0; i < kFirstPictureRuns; ++i) {
        ours.push_back(player.firstPicture(url));
        baseline.push_back(raw.firstPicture(url));
    }
    std::printf(
        "playVideo to first picture shown (median of %d): player %.0f ms, playbin with the "
        "same outputs %.0f ms\n",
        kFirstPictureRuns, median(ours) * 1000, median(baseline) * 1000);
    std::printf(
        "ratio, media player playVideo to first picture against playbin with the same "
        "outputs: %.2f\u00d7 (goal \u2264 1.3\u00d7)\n",
        median(ours) / median(baseline));
}

void cpuWhilePlaying(Player& player, const std::string& url) {
    // The CPU time of one play varies by a tenth or more from run to run on both sides (a
    // shared machine): the two take turns, and the medians are compared.
    std::vector<double> ours;
    std::vector<double> baseline;
    double ourWall = 0;
    double shownWall = 0;
    double closing = 0;
    std::string threads;
    for (int i = 0; i < kCpuRuns; ++i) {
        baseline.push_back(gstLaunchCpu(url, "ximagesink", shownWall));
        ThreadCpu run;
        ours.push_back(player.cpuForWholeClip(url, ourWall, closing, run));
        if (i == 0) {
            threads = run.summary();
        }
    }
    std::printf(
        "CPU time playing the 720p clip of %.0f s (median of %d): player %.2f s (in %.1f s), "
        "gst-launch-1.0 playbin into ximagesink %.2f s (in %.1f s)\n",
        kClipSeconds, kCpuRuns, median(ours), ourWall, median(baseline), shownWall);
    std::printf("player CPU time by thread, first run: %s\n", threads.c_str());
    std::printf("after the end reply, the player's slide out of the window: %.3f s CPU a run\n",
                closing / kCpuRuns);
    std::printf(
        "ratio, media player CPU time playing 720p against gst-launch-1.0 playbin showing its "
        "pictures: %.2f\u00d7 (goal \u2264 1.2\u00d7)\n",
        median(ours) / median(baseline));
}

}  // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        std::cout << "media_bench: skipped, it needs a display (run it under xvfb-run)\n";
        return 0;
    }
    char scratch[] = "/tmp/vellora-media-bench-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::cerr << "media_bench: no scratch folder\n";
        return 1;
    }
    gst_init(nullptr, nullptr);
    int status = 0;
    try {
        Player player(fs::path(scratch) / "app");
        const fs::path clip = Player::mediaFolder() / "clip-720p.webm";
        if (!vellora::test::MediaFiles::webmVideo(clip, kClipSeconds, 1280, 720, 25)) {
            throw std::runtime_error("gst-launch-1.0 could not make the clip");
        }
        const std::string url = vellora::platform::URL::fileURLWithPath(clip).absoluteString();
        RawPlaybin raw;
        firstPicture(player, raw, url);
        cpuWhilePlaying(player, url);
    } catch (const std::exception& e) {
        std::cerr << "media_bench: " << e.what() << '\n';
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
