/*
 * Runs a source element, made from a URI by GStreamer itself rather than by the player, and checks
 * that it is the guard's element with the guard's rules. The helper links the source to a file
 * sink, runs the pipeline to its end or first error, and reports the start, the error text and the
 * bytes copied. The test feeds it a file in the sandbox, a fifo outside it and a scheme that is
 * refused. GStreamer must be initialised before the helper runs, which the test gets by creating a
 * player first.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "SandboxHome.h"
#include "ScratchFolder.h"
#include "UnopenedFifo.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URL.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/MediaSourceGuard.h"

namespace vellora::platform {
namespace {

struct Opened {
    bool started = false;
    std::string error;
    std::string bytes;
};

// What an element gets when it asks the library for a source by URI, as a demuxer does
// for a playlist's segments, and what that source gives when it runs.
Opened openAsAnElementWould(const std::string& uri, std::string& factoryName) {
    Opened result;
    GError* error = nullptr;
    GstElement* source = gst_element_make_from_uri(GST_URI_SRC, uri.c_str(), nullptr, &error);
    // Leaves the pointer null again, because the bus message is parsed into it further down.
    g_clear_error(&error);
    if (source == nullptr) {
        result.error = "no source";
        return result;
    }
    factoryName = GST_OBJECT_NAME(gst_element_get_factory(source));
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    const auto copy = Sandbox::current().tmp() / "copy";
    g_object_set(sink, "location", copy.c_str(), nullptr);
    // The bin takes over both elements, so the one unref of the pipeline at the end releases them
    // too.
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    gst_element_link(source, sink);
    result.started = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    GstBus* bus = gst_element_get_bus(pipeline);
    // The wait is bounded: after five seconds without an end or an error the message is null and
    // the error text stays empty.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 5 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(message, &error, nullptr);
        result.error = error->message;
        g_clear_error(&error);
    }
    if (message != nullptr) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // The pipeline must be back in NULL before its last unref, and this also closes the sink's
    // file, so the copy is complete when it is read below.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // The cases share one copy path. A refused case reads zero bytes only because the sink
    // truncates the file left by the case before.
    std::ifstream in(copy, std::ios::binary);
    result.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

TEST(MediaSourceGuardTest, AnyElementAskingForASourceGetsTheCheckedOne) {
    test::SandboxHome sandbox;
    MediaPlayer::create("file:///nothing");  // initialises the library and reads the sandbox
    const auto inside = Sandbox::current().documents() / "segment.bin";
    std::ofstream(inside, std::ios::binary) << std::string(100000, 'm');
    test::ScratchFolder outside;
    // Has the same file name as the readable segment, so only the folder tells the two apart.
    test::UnopenedFifo secret(outside / "segment.bin");
    ASSERT_TRUE(secret.made());

    struct Case {
        std::string uri;
        bool reads;
        std::string error;
    };
    const std::vector<Case> cases = {
        {URL::fileURLWithPath(inside).absoluteString(), true, ""},
        {URL::fileURLWithPath(secret.path()).absoluteString(), false,
         "The application may not read the media file."},
        {"fd://0", false, "Media URLs of the scheme \"fd\" cannot be played."},
        {"FILE://" + secret.path().string(), false, "The application may not read the media file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string factory;
        const auto opened = openAsAnElementWould(c.uri, factory);
        // Holds for the refused URIs too: the element is created for them, and the refusal comes
        // when it is started.
        EXPECT_EQ(factory, MediaSourceGuard::elementName());
        EXPECT_EQ(opened.started, c.reads);
        EXPECT_EQ(opened.error, c.error);
        EXPECT_EQ(opened.bytes.size(), c.reads ? 100000U : 0U);
    }
    // The error text alone would not show whether the fifo had been opened before the refusal.
    EXPECT_FALSE(secret.opened());
}

}  // namespace
}  // namespace vellora::platform
