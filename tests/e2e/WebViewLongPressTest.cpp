#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "WebKitShellFixture.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "shell/VLRGestureHandler.h"

namespace vellora {
namespace {

using platform::GestureRecognizerState;

// The long-press gesture the presenter put on the widget, or null. It takes the press
// in the capture phase, before the page's own handlers (the engine has a long-press
// gesture of its own, in the bubble phase).
GtkGesture* longPressOn(GtkWidget* widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    GtkGesture* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_LONG_PRESS(controller) &&
            gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(controller)) ==
                GTK_PHASE_CAPTURE) {
            found = GTK_GESTURE(controller);
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

// The real window: the presenter mirrors the model and embeds the web view's widget.
class WebViewLongPressTest : public test::WebKitShellFixture {
  protected:
    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<VLRGestureHandler>("VLRGestureHandler");
        ASSERT_TRUE(platform::GtkPresenter::shared().start());
    }
    void TearDown() override {
        WebKitShellFixture::TearDown();
        platform::GtkPresenter::shared().stop();
    }
};

TEST_F(WebViewLongPressTest, TheSuppressorTakesLongPressesOnTheWebViewWidgetItself) {
    // The presenter keeps touches over embedded widgets from the model, so the
    // suppressor on the page never saw a press in a real window.
    writeFile("www/index.html", "<!doctype html><html><body>page</body></html>");
    writeConfig(
        R"(<feature name="Gestures"><param name="ios-package" value="VLRGestureHandler" )"
        R"(onload="true"/></feature><preference name="suppresseslongpressgesture" value="true"/>)");
    start();
    showInWindow();
    auto handler =
        std::static_pointer_cast<VLRGestureHandler>(controller->getCommandInstance("Gestures"));
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(handler->longPressRecognizer(), nullptr);
    std::vector<GestureRecognizerState> states;
    handler->longPressRecognizer()->addTarget(
        [&states](platform::GestureRecognizer& r) { states.push_back(r.state()); });

    GtkWidget* widget = platform::GtkNativeWidgets::widgetFor(*engine->webKitView());
    ASSERT_NE(widget, nullptr);
    GtkGesture* gesture = nullptr;
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return (gesture = longPressOn(widget)) != nullptr; }, test::kPagePatience));
    int pressMilliseconds = 0;
    g_object_get(gtk_widget_get_settings(widget), "gtk-long-press-time", &pressMilliseconds,
                 nullptr);
    ASSERT_GT(pressMilliseconds, 0);
    EXPECT_NEAR(gtk_gesture_long_press_get_delay_factor(GTK_GESTURE_LONG_PRESS(gesture)),
                450.0 / pressMilliseconds, 1e-9);

    g_signal_emit_by_name(gesture, "pressed", 20.0, 30.0);
    g_signal_emit_by_name(gesture, "end", static_cast<GdkEventSequence*>(nullptr));
    EXPECT_EQ(states, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began,
                                                           GestureRecognizerState::Ended}));
    EXPECT_EQ(handler->longPressRecognizer()->state(), GestureRecognizerState::Possible)
        << "ready for the next press";
}

}  // namespace
}  // namespace vellora
