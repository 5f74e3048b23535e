#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vellora::test {

// Short media files made at run time by GStreamer's own test sources and encoders
// (gst-launch-1.0), so no sample is downloaded or shipped. Each returns whether the
// file was made.
class MediaFiles {
  public:
    // Colour bars scrolling sideways under a moving ball, VP8 in WebM, at 10 frames a
    // second unless told. Every picture differs from the one before, so decoding costs
    // what real footage would rather than next to nothing.
    static bool webmVideo(const std::filesystem::path& path, double seconds, int width = 160,
                          int height = 120, int framesPerSecond = 10) {
        const std::string frames =
            "num-buffers=" + std::to_string(static_cast<int>(seconds * framesPerSecond));
        const std::string size = "width=" + std::to_string(width) +
                                 ",height=" + std::to_string(height) +
                                 ",framerate=" + std::to_string(framesPerSecond) + "/1";
        // The ball's picture is transparent around it; the mixer lays it over the bars.
        auto pipeline = words("videotestsrc pattern=smpte horizontal-speed=4 " + frames +
                              " ! video/x-raw," + size +
                              " ! compositor name=mix ! video/x-raw,format=AYUV ! videoconvert"
                              " ! vp8enc deadline=1 ! webmmux ! filesink");
        pipeline.push_back("location=" + path.string());
        for (auto& word : words("videotestsrc pattern=ball background-color=0x00000000 "
                                "foreground-color=0xffff8000 " +
                                frames + " ! video/x-raw,format=AYUV," + size + " ! mix.")) {
            pipeline.push_back(std::move(word));
        }
        return launch(std::move(pipeline));
    }

    // A sine tone, Vorbis in Ogg.
    static bool oggAudio(const std::filesystem::path& path, double seconds) {
        return launch({"audiotestsrc", "num-buffers=" + std::to_string(buffers(seconds)), "!",
                       "audioconvert", "!", "vorbisenc", "!", "oggmux", "!", "filesink",
                       "location=" + path.string()});
    }

    // A sine tone, PCM in WAV.
    // VP9 video with Vorbis sound in Matroska.
    static bool vp9WithSound(const std::filesystem::path& path) {
        return launch({"videotestsrc",
                       "num-buffers=10",
                       "!",
                       "video/x-raw,width=64,height=32",
                       "!",
                       "vp9enc",
                       "deadline=1",
                       "!",
                       "matroskamux",
                       "name=m",
                       "!",
                       "filesink",
                       "location=" + path.string(),
                       "audiotestsrc",
                       "num-buffers=10",
                       "!",
                       "audioconvert",
                       "!",
                       "vorbisenc",
                       "!",
                       "m."});
    }

    // One JPEG picture of GStreamer's test pattern.
    static bool jpegPicture(const std::filesystem::path& path, int width, int height) {
        return launch(
            {"videotestsrc", "num-buffers=1", "!",
             "video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height),
             "!", "jpegenc", "!", "filesink", "location=" + path.string()});
    }

    static bool wavAudio(const std::filesystem::path& path, double seconds) {
        return launch({"audiotestsrc", "num-buffers=" + std::to_string(buffers(seconds)), "!",
                       "wavenc", "!", "filesink", "location=" + path.string()});
    }

    // A sine tone, Opus in fragmented MP4: a segment an HLS playlist can list, made with
    // the base and good plug-ins alone.
    static bool fragmentedAudio(const std::filesystem::path& path, double seconds) {
        return launch({"audiotestsrc", "num-buffers=" + std::to_string(buffers(seconds)), "!",
                       "audioconvert", "!", "opusenc", "!", "mp4mux", "fragment-duration=500", "!",
                       "filesink", "location=" + path.string()});
    }

    // An HLS media playlist of one segment of the given length, at the given URI.
    static std::string playlist(const std::string& segment, double seconds) {
        return "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:" +
               std::to_string(static_cast<int>(seconds) + 1) +
               "\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:" + std::to_string(seconds) + ",\n" + segment +
               "\n#EXT-X-ENDLIST\n";
    }

    // MPEG transport stream packets (sync byte 0x47 every 188 bytes, null stream id): the
    // library recognises the container; a test hides whatever could open it.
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
    static std::vector<std::string> words(const std::string& text) {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string word; in >> word;) {
            result.push_back(word);
        }
        return result;
    }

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
