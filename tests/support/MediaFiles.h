#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vellora::test {

// Short media files made at run time by GStreamer's own test sources and encoders
// (gst-launch-1.0), so no sample is downloaded or shipped. Each returns whether the
// file was made.
class MediaFiles {
  public:
    // Colour bars with a moving ball, VP8 in WebM, at 10 frames a second unless told.
    static bool webmVideo(const std::filesystem::path& path, double seconds, int width = 160,
                          int height = 120, int framesPerSecond = 10) {
        const int frames = static_cast<int>(seconds * framesPerSecond);
        return launch(
            {"videotestsrc", "num-buffers=" + std::to_string(frames), "pattern=smpte", "!",
             "video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
                 ",framerate=" + std::to_string(framesPerSecond) + "/1",
             "!", "vp8enc", "deadline=1", "!", "webmmux", "!", "filesink",
             "location=" + path.string()});
    }

    // A sine tone, Vorbis in Ogg.
    static bool oggAudio(const std::filesystem::path& path, double seconds) {
        return launch({"audiotestsrc", "num-buffers=" + std::to_string(buffers(seconds)), "!",
                       "audioconvert", "!", "vorbisenc", "!", "oggmux", "!", "filesink",
                       "location=" + path.string()});
    }

    // A sine tone, PCM in WAV.
    static bool wavAudio(const std::filesystem::path& path, double seconds) {
        return launch({"audiotestsrc", "num-buffers=" + std::to_string(buffers(seconds)), "!",
                       "wavenc", "!", "filesink", "location=" + path.string()});
    }

    // MPEG transport stream packets (sync byte 0x47 every 188 bytes, null stream id): the
    // library recognises the container, and no plug-in installed here opens it.
    static bool transportStream(const std::filesystem::path& path) {
        std::vector<char> bytes(188 * 200, static_cast<char>(0xFF));
        for (std::size_t at = 0; at < bytes.size(); at += 188) {
            bytes[at] = 0x47;
            bytes[at + 1] = 0x1F;
            bytes[at + 2] = static_cast<char>(0xFF);
            bytes[at + 3] = 0x10;
        }
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }

  private:
    // audiotestsrc makes 1024 samples a buffer at 44.1 kHz.
    static int buffers(double seconds) { return static_cast<int>(seconds * 44100 / 1024) + 1; }

    static bool launch(std::vector<std::string> pipeline) {
        pipeline.insert(pipeline.begin(), {"/usr/bin/gst-launch-1.0", "-q"});
        ChildProcess process(pipeline);
        if (!process.started()) {
            return false;
        }
        const int status = process.finish(std::chrono::seconds(30));
        EXPECT_EQ(status, 0) << process.error();
        return status == 0;
    }
};

}  // namespace vellora::test
