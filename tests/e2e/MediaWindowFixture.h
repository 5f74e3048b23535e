#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>

#include "WebKitShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "plugins/media/StreamingMedia.h"
#include "shell/VLRPluginClasses.h"

namespace vellora::test {

// A shell with the media plug-in whose pictures go to the real window.
class MediaWindowFixture : public WebKitShellFixture {
  protected:
    static void SetUpTestSuite() {
        // No sound card under the test display; the pictures go to the real window.
        ::setenv("VELLORA_AUDIO_SINK", "fakesink", 1);
        ::unsetenv("VELLORA_VIDEO_SINK");
    }

    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<StreamingMedia>("StreamingMedia");
        ASSERT_TRUE(platform::GtkPresenter::shared().start());
    }

    void TearDown() override {
        platform::GtkPresenter::shared().stop();
        WebKitShellFixture::TearDown();
    }

    // Starts the shell on the page already written, in the window, and waits until its
    // video has delivered `frames` pictures and the player is in place; null otherwise.
    std::shared_ptr<StreamingMedia> playInWindow(std::uint64_t frames) {
        writeConfig(R"(<feature name="StreamingMedia"><param name="ios-package" )"
                    R"(value="StreamingMedia"/></feature>)");
        start();
        showInWindow();
        std::shared_ptr<StreamingMedia> plugin;
        const bool playing = platform::RunLoop::runUntil(
            [&] {
                plugin = std::dynamic_pointer_cast<StreamingMedia>(
                    controller->getCommandInstance("StreamingMedia"));
                return plugin && plugin->movie() && plugin->movie()->framesDelivered() >= frames &&
                       !controller->isTransitioning();
            },
            kPagePatience);
        return playing ? plugin : nullptr;
    }
};

}  // namespace vellora::test
