#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "WebKitShellFixture.h"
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
};

}  // namespace vellora::test
