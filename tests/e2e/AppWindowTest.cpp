/*
 * Drives the GTK presenter end to end and compares the model (screen, window, view) with the GTK
 * widgets that mirror it. Each test starts the shared presenter, shows a model window, then spins
 * the run loop until a mirror for it exists. Size changes reach GTK asynchronously, so widget
 * sizes are polled rather than read once. Application, presenter and screen are process-wide, so
 * the fixture has to undo what a test changes.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkWindowMirror.h"

namespace vellora::platform {
namespace {

class AppWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { Application::shared().resetForTesting(); }
    void TearDown() override {
        GtkPresenter::shared().stop();
        // The appearance lives in the shared presenter, so a title or hidden controls set by one
        // test would otherwise carry into the next.
        GtkPresenter::shared().setWindowAppearance({});
        Application::shared().resetForTesting();
    }
};

// A desktop window the user resizes must not leave the page at its old size with a grey
// band beside it: the model's screen, its windows and their autoresizing views follow.
TEST_F(AppWindowTest, ResizingTheDesktopWindowResizesTheModelScreen) {
    Screen::main().setProfile(DeviceProfile::desktop());
    ASSERT_TRUE(GtkPresenter::shared().start());
    const Size start = Screen::main().bounds().size;
    auto window = std::make_shared<Window>();
    window->setAutoresizesSubviews(true);
    auto content = std::make_shared<View>(window->bounds());
    content->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                 AutoresizingMask::FlexibleHeight);
    window->addSubview(content);
    window->makeKeyAndVisible();
    // A failed ASSERT leaves the test here, so the dereference below never sees a null mirror.
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return GtkPresenter::shared().mirrorFor(*window) != nullptr; }));
    GtkWindowMirror& mirror = *GtkPresenter::shared().mirrorFor(*window);
    EXPECT_TRUE(gtk_window_get_resizable(mirror.gtkWindow()));
    EXPECT_EQ(mirror.controlsWidget(), nullptr);
    // Let the initial layout settle first, so that the size seen later comes from the resize and
    // not from startup.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] { return gtk_widget_get_width(mirror.screenWidget()) == start.width; }));

    gtk_window_set_default_size(mirror.gtkWindow(), 900, 600);
    EXPECT_TRUE(RunLoop::runUntil([&] {
        return Screen::main().bounds().size == Size{900, 600};
    })) << Screen::main().bounds().size.width
        << "x" << Screen::main().bounds().size.height;
    // Checked without polling: once the screen reports 900x600, the window and its flexible
    // content must already match. The extra parentheses keep the macro from splitting at the comma
    // inside the braces.
    EXPECT_EQ(window->frame().size, (Size{900, 600}));
    EXPECT_EQ(content->frame().size, (Size{900, 600}));
    EXPECT_TRUE(RunLoop::runUntil([&] {
        return gtk_widget_get_width(mirror.screenWidget()) == 900 &&
               gtk_widget_get_height(mirror.screenWidget()) == 600;
    }));
}

TEST_F(AppWindowTest, PhoneWindowHasAFixedSizeAndTheAppearanceGiven) {
    WindowAppearance appearance;
    appearance.title = "Window Appearance Test";
    appearance.showsControls = false;
    GtkPresenter::shared().setWindowAppearance(appearance);
    ASSERT_TRUE(GtkPresenter::shared().start());
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return GtkPresenter::shared().mirrorFor(*window) != nullptr; }));
    GtkWindowMirror& mirror = *GtkPresenter::shared().mirrorFor(*window);
    EXPECT_STREQ(gtk_window_get_title(mirror.gtkWindow()), "Window Appearance Test");
    EXPECT_FALSE(gtk_window_get_resizable(mirror.gtkWindow()));
    EXPECT_EQ(mirror.controlsWidget(), nullptr);
    // Measures the whole GTK window, not just the screen widget: with controls off, nothing may
    // add to the 390x844 screen.
    EXPECT_TRUE(RunLoop::runUntil([&] {
        return gtk_widget_get_width(GTK_WIDGET(mirror.gtkWindow())) == 390 &&
               gtk_widget_get_height(GTK_WIDGET(mirror.gtkWindow())) == 844;
    }));
}

}  // namespace
}  // namespace vellora::platform
