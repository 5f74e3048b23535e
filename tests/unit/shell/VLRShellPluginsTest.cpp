/*
 * Runs the console, launch screen and gesture plug-ins inside a loaded controller. The fixture
 * registers their classes, each test maps a service name to one of them in the configuration, and
 * run() pushes a JSON batch through the command queue as script would. Results are read from the
 * log, from the launch view's animation and from the recognizers attached to the views.
 */
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "shell/VLRCommandQueue.h"
#include "shell/VLRGestureHandler.h"
#include "shell/VLRLaunchScreen.h"
#include "shell/VLRLogger.h"

namespace vellora {
namespace {

class VLRShellPluginsTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        VLRPluginClasses::registerClass<VLRLogger>("VLRLogger");
        VLRPluginClasses::registerClass<VLRLaunchScreen>("VLRLaunchScreen");
        VLRPluginClasses::registerClass<VLRGestureHandler>("VLRGestureHandler");
    }

    void run(const std::shared_ptr<VLRViewController>& controller, const std::string& batch) {
        // Queueing alone does not guarantee that the commands have run, so the queue is drained
        // here and a test can check the effects right after run() returns.
        controller->commandQueue()->enqueueCommandBatch(batch);
        controller->commandQueue()->executePending();
    }
};

TEST_F(VLRShellPluginsTest, TheConsolePluginWritesLinesWithTheirLevel) {
    writeConfig(
        R"(<feature name="Console"><param name="ios-package" value="VLRLogger"/></feature>)");
    auto controller = loadController();
    // The capture starts after the controller has loaded; otherwise its start-up lines would break
    // the exact comparison below.
    test::LogCapture log;
    run(controller, R"([[null,"Console","logLevel",["LOG","plain line"]],)"
                    R"([null,"Console","logLevel",["WARN","careful"]],)"
                    R"([null,"Console","logLevel",["ERROR",{"code":3}]]])");
    // LOG adds no prefix while the other levels do, and an argument that is not text is written as
    // compact JSON.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"plain line", "WARN: careful", R"(ERROR: {"code":3})"}));
}

TEST_F(VLRShellPluginsTest, TheLaunchScreenPluginFadesTheLaunchView) {
    platform::Timer::setTimeScale(0.01);
    // Automatic hiding is off so that the fade seen below can only come from the hide command.
    writeConfig(
        R"(<feature name="LaunchScreen"><param name="ios-package" value="VLRLaunchScreen"/>)"
        R"(</feature><preference name="AutoHideSplashScreen" value="false"/>)");
    auto controller = loadController();
    const auto launchView = controller->launchView();
    run(controller, R"([["c1","LaunchScreen","show",[]]])");
    EXPECT_EQ(launchView->alpha(), 1.0);
    run(controller, R"([["c2","LaunchScreen","hide",[]]])");
    // The alpha value jumps to its final 0 at once; the visible fade is described by the separate
    // animation record, so both have to be checked.
    EXPECT_EQ(launchView->alpha(), 0.0);
    const auto* fade = launchView->activeAnimation(platform::AnimatedProperty::Alpha);
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->duration, 0.25);
    EXPECT_TRUE(engineOf(controller).evaluated.empty()) << "no result is sent";
}

TEST_F(VLRShellPluginsTest, TheGestureHandlerSwallowsLongPressesOnThePageWhenAsked) {
    // The suppressor is off unless asked for. Adding the 3D Touch preference shortens the press it
    // reacts to from 0.45 to 0.15 seconds.
    const struct {
        const char* preferences;
        bool installed;
        double minimumPress;
    } cases[] = {
        {"", false, 0},
        {R"(<preference name="SuppressesLongPressGesture" value="true"/>)", true, 0.45},
        {R"(<preference name="SuppressesLongPressGesture" value="YES"/>)"
         R"(<preference name="Suppresses3DTouchGesture" value="1"/>)",
         true, 0.15},
    };
    for (const auto& c : cases) {
        writeConfig(
            std::string(
                R"(<feature name="Gestures"><param name="ios-package" value="VLRGestureHandler"/></feature>)") +
            c.preferences);
        auto controller = loadController();
        // The page's scrolling content view, as a real web view would have it.
        auto scroller = std::make_shared<platform::ScrollView>(controller->webView()->bounds());
        auto content = std::make_shared<platform::View>(controller->webView()->bounds());
        scroller->addSubview(content);
        controller->webView()->addSubview(scroller);

        // The plug-in has no onload entry, so this call creates it. The scroll view and its
        // content must be in place before that, because the recognizer is attached to the content
        // view found at that moment.
        auto handler =
            std::static_pointer_cast<VLRGestureHandler>(controller->getCommandInstance("Gestures"));
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->longPressRecognizer() != nullptr, c.installed) << c.preferences;
        if (c.installed) {
            EXPECT_EQ(content->gestureRecognizers().size(), 1u);
            EXPECT_DOUBLE_EQ(handler->longPressRecognizer()->minimumPressDuration(),
                             c.minimumPress);
            EXPECT_DOUBLE_EQ(handler->longPressRecognizer()->allowableMovement(), 200);
        }
    }
}

TEST_F(VLRShellPluginsTest, WithoutAScrollViewTheSuppressorSitsOnTheWebViewItself) {
    // The real web view has no model subviews (its widget takes the presses), so the
    // suppressor was never installed outside the headless model.
    writeConfig(
        R"(<feature name="Gestures"><param name="ios-package" value="VLRGestureHandler" onload="true"/>)"
        R"(</feature><preference name="suppresseslongpressgesture" value="true"/>)");
    test::LogCapture log;
    auto controller = loadController();
    EXPECT_FALSE(log.contains("No webview subviews found, not applying the longpress fix."));
    ASSERT_EQ(controller->webView()->gestureRecognizers().size(), 1u);
    auto handler =
        std::static_pointer_cast<VLRGestureHandler>(controller->getCommandInstance("Gestures"));
    // The web view must carry the very recognizer the plug-in holds, not merely one of the same
    // kind.
    EXPECT_EQ(controller->webView()->gestureRecognizers()[0], handler->longPressRecognizer());
}

}  // namespace
}  // namespace vellora
