/*
 * Drives the presenter that mirrors model windows into GTK windows, and checks both directions:
 * model changes must reach the screen as pixels and widgets, and pointer input, buttons and window
 * closing must reach the model. The presenter and the application are shared objects, so the
 * fixture resets and starts them before each test and stops them afterwards. Mirrors appear,
 * redraw and vanish as the run loop turns, so a test changes the model, waits for a visible sign
 * such as the window count or draw count, and only then looks. Pictures are sampled in screen
 * points.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WidgetPicture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkWindowMirror.h"

namespace vellora::platform {
namespace {

using test::Rgb;
using Picture = test::WidgetPicture;

::testing::AssertionResult looksLike(const Picture& picture, int x, int y, Rgb expected) {
    // Gives back a result with the position and both colours in it, so that a failure inside a
    // loop over cases still tells which point was wrong.
    const Rgb got = picture.at(x, y);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    if (near(got.red, expected.red) && near(got.green, expected.green) &&
        near(got.blue, expected.blue)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "at " << x << "," << y << " got " << got.red << "," << got.green << "," << got.blue
           << " expected " << expected.red << "," << expected.green << "," << expected.blue;
}

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kMagenta{255, 0, 255};

std::shared_ptr<View> coloured(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->setBackgroundColor(color);
    return view;
}

// Notes touches as text with the coordinates cut to whole numbers, so 449.9 reads as 449. The
// points are noted as they arrive, which is in the window's coordinates and not the view's own.
class TouchRecorder : public View {
  public:
    using View::View;
    void touchesBegan(Point p) override { events.push_back("began " + text(p)); }
    void touchesMoved(Point p) override { events.push_back("moved " + text(p)); }
    void touchesEnded(Point p) override { events.push_back("ended " + text(p)); }
    std::vector<std::string> events;

  private:
    static std::string text(Point p) {
        return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
    }
};

// Stands for a web view: a view drawn by a toolkit widget of its own.
class NativeView : public View {
  public:
    explicit NativeView(Rect frame) : View(frame) {
        widget = gtk_drawing_area_new();
        // A new widget's reference is floating; sinking it makes this view an owner, so the widget
        // survives being taken out of the screen while the view lives.
        g_object_ref_sink(widget);
        gtk_drawing_area_set_draw_func(
            GTK_DRAWING_AREA(widget),
            [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
                cairo_set_source_rgb(cr, 1, 0, 1);
                cairo_paint(cr);
            },
            nullptr, nullptr);
    }
    ~NativeView() override {
        // The parent holds a reference of its own, so the widget must be taken out before this one
        // is dropped, or it would stay on the screen after its view. The parent is taken to be a
        // GtkFixed, as the mirror's screen is.
        if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
            gtk_fixed_remove(GTK_FIXED(parent), widget);
        }
        g_object_unref(widget);
    }
    GtkWidget* widget;
};

class GtkPresenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Orientation, activity and termination live in the shared application, and some tests
        // change them, so each test begins from a reset one.
        Application::shared().resetForTesting();
        ASSERT_TRUE(GtkPresenter::shared().start());
    }

    void TearDown() override {
        GtkPresenter::shared().stop();
        Application::shared().resetForTesting();
        // Providers are registered for the whole process; one left behind would still be asked
        // about views in later tests.
        for (const auto id : providers_) {
            GtkNativeWidgets::unregisterProvider(id);
        }
    }

    // A white window, shown and mirrored.
    std::shared_ptr<Window> showWindow() {
        auto window = std::make_shared<Window>();
        window->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
        // The mirror isn't there as soon as the window is made visible: the run loop has to turn
        // first.
        EXPECT_TRUE(RunLoop::runUntil(
            [&] { return GtkPresenter::shared().mirrorFor(*window) != nullptr; }));
        return window;
    }

    // For a window already known to be mirrored, from showWindow() or a wait on the window count.
    // The reference is good while that window stays shown.
    GtkWindowMirror& mirrorOf(const Window& window) {
        auto* mirror = GtkPresenter::shared().mirrorFor(window);
        EXPECT_NE(mirror, nullptr);
        return *mirror;
    }

    // Waits until the screen is on the display at the size the model gives it and the
    // last model change has been drawn.
    bool settled(GtkWindowMirror& mirror) {
        // The size is read once, at the call, so after a rotation this has to be called again to
        // wait for the new size.
        const Size size = Screen::main().bounds().size;
        return RunLoop::runUntil([&] {
            GtkWidget* screen = mirror.screenWidget();
            // The draw count tells that the screen has been drawn at least once. A test that
            // changes the model after that compares the count from before the change with the one
            // after it.
            return gtk_widget_get_mapped(screen) &&
                   gtk_widget_get_width(screen) == static_cast<int>(size.width) &&
                   gtk_widget_get_height(screen) == static_cast<int>(size.height) &&
                   mirror.drawCount() > 0;
        });
    }

    void provideNativeWidgets() {
        // Gives null for a view of another kind. The id is kept so that TearDown can take the
        // provider out again.
        providers_.push_back(GtkNativeWidgets::registerProvider([](View& view) -> GtkWidget* {
            auto* native = dynamic_cast<NativeView*>(&view);
            return native ? native->widget : nullptr;
        }));
    }

  private:
    std::vector<GtkNativeWidgets::ProviderId> providers_;
};

TEST_F(GtkPresenterTest, ModelWindowBecomesGtkWindowWithTheScreenSizeInPoints) {
    const auto window = showWindow();
    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(settled(mirror));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(mirror.gtkWindow())));
    EXPECT_EQ(gtk_widget_get_width(mirror.screenWidget()), 390);
    EXPECT_EQ(gtk_widget_get_height(mirror.screenWidget()), 844);
}

TEST_F(GtkPresenterTest, GtkWindowsFollowModelWindowsThatShowAndHide) {
    const auto first = showWindow();
    auto second = std::make_shared<Window>();
    second->setWindowLevel(WindowLevel::Alert);
    second->makeKeyAndVisible();
    // A model window becomes a GTK window on a later turn of the loop, and leaves the same way,
    // hence a wait on the count after each change.
    ASSERT_TRUE(RunLoop::runUntil([] { return GtkPresenter::shared().windowCount() == 2; }));
    ASSERT_NE(GtkPresenter::shared().mirrorFor(*second), nullptr);

    second->setHidden(true);
    ASSERT_TRUE(RunLoop::runUntil([] { return GtkPresenter::shared().windowCount() == 1; }));
    EXPECT_EQ(GtkPresenter::shared().mirrorFor(*second), nullptr);
    EXPECT_NE(GtkPresenter::shared().mirrorFor(*first), nullptr);
    // Gone from GTK too: only the first window's GTK window is left.
    GListModel* toplevels = gtk_window_get_toplevels();
    guint shown = 0;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* w = GTK_WIDGET(g_list_model_get_item(toplevels, i));
        shown += gtk_widget_get_visible(w) ? 1 : 0;
        g_object_unref(w);
    }
    EXPECT_EQ(shown, 1u);
}

TEST_F(GtkPresenterTest, ScreenShowsBackgroundsAlphaHiddenOrderAndClipping) {
    const auto window = showWindow();
    // The blue child starts at 10 + 50 = 60 and would reach 160, but the parent ends at 110. So
    // (80, 80) is blue, while (130, 80) shows the window's white.
    auto red = coloured({{10, 10}, {100, 100}}, Color{1, 0, 0, 1});
    // A child hanging out of its parent is cut at the parent's edge.
    red->addSubview(coloured({{50, 50}, {100, 100}}, Color{0, 0, 1, 1}));
    window->addSubview(red);
    auto halfBlue = coloured({{150, 10}, {100, 100}}, Color{0, 0, 1, 1});
    // Blue at half strength over white leaves 255 * 0.5 = 127.5 of red and green, which may round
    // either way; looksLike allows for that.
    halfBlue->setAlpha(0.5);
    window->addSubview(halfBlue);
    auto hidden = coloured({{10, 150}, {100, 100}}, Color{0, 1, 0, 1});
    hidden->setHidden(true);
    window->addSubview(hidden);
    // Later siblings lie in front.
    window->addSubview(coloured({{150, 150}, {100, 100}}, Color{1, 0, 0, 1}));
    window->addSubview(coloured({{200, 200}, {100, 100}}, Color{0, 1, 0, 1}));

    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(settled(mirror));
    const Picture picture(mirror.screenWidget());
    struct Case {
        int x, y;
        Rgb expected;
    } const cases[] = {
        {5, 5, kWhite},              // the window's own background
        {20, 20, kRed},              // a background
        {80, 80, kBlue},             // a subview over its parent
        {130, 80, kWhite},           // the subview beyond its parent's bounds
        {200, 60, {127, 127, 255}},  // half-transparent blue over white
        {50, 200, kWhite},           // a hidden view
        {170, 170, kRed},            // back sibling
        {220, 220, kGreen},          // front sibling over it
    };
    // The two siblings overlap from 200 to 250 on both axes: (170, 170) lies in the red one alone,
    // and (220, 220) in both, where the later one must win.
    for (const auto& c : cases) {
        EXPECT_TRUE(looksLike(picture, c.x, c.y, c.expected));
    }
}

TEST_F(GtkPresenterTest, ScreenshotIsAPngOfTheScreen) {
    const auto window = showWindow();
    window->addSubview(coloured({{10, 10}, {100, 100}}, Color{1, 0, 0, 1}));
    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(settled(mirror));
    // The process id keeps test runs at the same time from writing over each other's picture.
    const auto file = std::filesystem::temp_directory_path() /
                      ("vellora-screenshot-" + std::to_string(::getpid()) + ".png");
    std::string error;
    ASSERT_TRUE(GtkPresenter::shared().writeScreenshot(*window, file, &error)) << error;

    cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 390);
    EXPECT_EQ(cairo_image_surface_get_height(png), 844);
    // Rows are found by the stride, since cairo may pad a row beyond its width times 4 bytes.
    const unsigned char* row =
        cairo_image_surface_get_data(png) +
        static_cast<std::ptrdiff_t>(50) * cairo_image_surface_get_stride(png);
    std::uint32_t pixel = 0;
    // Cairo keeps a pixel as one 32-bit number in the machine's byte order, so it is copied whole
    // rather than read byte by byte. The mask below drops the top byte, which isn't colour.
    std::memcpy(&pixel, row + 50 * 4, 4);
    EXPECT_EQ(pixel & 0xffffff, 0xff0000u) << "red where the red view is";
    cairo_surface_destroy(png);
    std::filesystem::remove(file);

    // Never made visible, so it has no mirror to draw from; the call must say so instead of
    // writing a picture.
    const Window notShown;
    EXPECT_FALSE(GtkPresenter::shared().writeScreenshot(notShown, file, &error));
    EXPECT_EQ(error, "the window is not shown");
}

TEST_F(GtkPresenterTest, ScreenshotTakesTheGivenPixelsPerPoint) {
    const auto window = showWindow();
    window->addSubview(coloured({{10, 10}, {100, 100}}, Color{1, 0, 0, 1}));
    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(settled(mirror));
    const auto file = std::filesystem::temp_directory_path() /
                      ("vellora-screenshot-" + std::to_string(::getpid()) + ".png");
    // The screen is 390 by 844 points, so a scale of 3 gives 1170 by 2532. The last two cases go
    // beyond the range: 0.5 is raised to 1 and 40 is lowered to 4, which gives 1560 by 3376.
    const struct {
        double scale;
        int width, height;
    } cases[] = {{3, 1170, 2532}, {2, 780, 1688}, {0.5, 390, 844}, {40, 1560, 3376}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        std::string error;
        ASSERT_TRUE(GtkPresenter::shared().writeScreenshot(*window, file, &error, c.scale))
            << error;
        cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
        ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(png), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(png), c.height);
        // Taken from the picture's real width, because the scale asked for isn't the one used when
        // it was out of range.
        const double scale = c.width / 390.0;
        const auto at = [&](double x, double y) {
            std::uint32_t pixel = 0;
            std::memcpy(
                &pixel,
                cairo_image_surface_get_data(png) +
                    static_cast<std::ptrdiff_t>(y * scale) * cairo_image_surface_get_stride(png) +
                    static_cast<std::ptrdiff_t>(x * scale) * 4,
                4);
            return pixel & 0xffffff;
        };
        // The red view ends at 110 points, so 109 is inside and 111 outside. At a scale of 4 these
        // are pixels 436 and 444, on either side of the edge at 440.
        EXPECT_EQ(at(109, 109), 0xff0000u) << "the red view's far corner, scaled";
        EXPECT_EQ(at(111, 111), 0xffffffu);
        cairo_surface_destroy(png);
    }
    std::filesystem::remove(file);
}

// A device taller than the monitor (the phone on a 768-high screen, a tablet, anything
// under GDK_SCALE=2) was cut off at the monitor's edge: it is shown whole, smaller,
// while its screen keeps its size in points for the model and the pointer.
TEST_F(GtkPresenterTest, DeviceTallerThanTheMonitorIsZoomedToFitIt) {
    DeviceProfile tall = DeviceProfile::tablet();
    tall.screenSize = {820, 3000};  // taller than a monitor
    // The profile is changed before the window is shown, so the mirror is built for the tall
    // screen.
    Screen::main().setProfile(tall);
    const auto window = showWindow();
    auto target = std::make_shared<TouchRecorder>(Rect{{400, 2500}, {100, 100}});
    window->addSubview(target);
    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(RunLoop::runUntil(
        [&] { return gtk_widget_get_mapped(mirror.screenWidget()) && mirror.drawCount() > 0; }));
    const Size room = GtkPresenter::monitorRoom();
    ASSERT_GT(room.height, 0);
    const double zoom = mirror.zoom();
    EXPECT_LT(zoom, 1);
    // The zoom is the room's height over the screen's, but not below 0.25. With 1000 points of
    // room it is about 0.33; the lower limit takes over when there are fewer than 750.
    EXPECT_NEAR(zoom, std::max(0.25, room.height / 3000), 0.01);
    EXPECT_EQ(gtk_widget_get_width(mirror.screenWidget()), 820) << "points, not pixels";
    EXPECT_EQ(gtk_widget_get_height(mirror.screenWidget()), 3000);

    GtkWidget* top = GTK_WIDGET(mirror.gtkWindow());
    // The window may reach its final height later than the first drawing, so that height is waited
    // for before anything is measured against it.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return gtk_widget_get_height(top) > 0 && gtk_widget_get_height(top) <= room.height;
    })) << gtk_widget_get_height(top);
    graphene_rect_t shown;
    // These bounds are measured in the window's coordinates, so they include the zoom, unlike the
    // widget's own width and height checked above.
    ASSERT_TRUE(gtk_widget_compute_bounds(mirror.screenWidget(), top, &shown));
    EXPECT_NEAR(shown.size.width, 820 * zoom, 1);
    EXPECT_NEAR(shown.size.height, 3000 * zoom, 1);
    EXPECT_LE(shown.origin.y + shown.size.height, gtk_widget_get_height(top));

    // Where the window shows the target, GTK finds the screen and the point in points.
    const graphene_point_t inWindow =
        GRAPHENE_POINT_INIT(static_cast<float>(shown.origin.x + 450 * zoom),
                            static_cast<float>(shown.origin.y + 2550 * zoom));
    // Goes the other way, from the window back to the screen, and must undo the zoom: the middle
    // of the target, 50 points in from (400, 2500), comes back as (450, 2550).
    graphene_point_t onScreen;
    ASSERT_TRUE(gtk_widget_compute_point(top, mirror.screenWidget(), &inWindow, &onScreen));
    EXPECT_NEAR(onScreen.x, 450, 2);
    EXPECT_NEAR(onScreen.y, 2550, 2);
    // The topmost widget under the pointer may be one that lies on the screen rather than the
    // screen itself, so a descendant is accepted too.
    GtkWidget* picked = gtk_widget_pick(top, inWindow.x, inWindow.y, GTK_PICK_DEFAULT);
    EXPECT_TRUE(picked == mirror.screenWidget() ||
                (picked != nullptr && gtk_widget_is_ancestor(picked, mirror.screenWidget())));
    mirror.pointerPressed({onScreen.x, onScreen.y});
    mirror.pointerReleased({onScreen.x, onScreen.y});
    ASSERT_EQ(target->events.size(), 2u);
    // Searching backwards from position 0 makes this a test of how the text starts. Just the first
    // digit is compared, since the conversion to the window and back may turn 450 into 449 or 451.
    EXPECT_EQ(target->events[0].rfind("began 4", 0), 0u) << target->events[0];
}

TEST_F(GtkPresenterTest, ModelChangeRedrawsTheScreen) {
    const auto window = showWindow();
    auto view = coloured({{10, 10}, {100, 100}}, Color{1, 0, 0, 1});
    window->addSubview(view);
    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(settled(mirror));
    ASSERT_TRUE(looksLike(Picture(mirror.screenWidget()), 50, 50, kRed));

    // Read before the change, so that a drawing already made can't be taken for the one the change
    // causes. The same is done again before the move.
    const auto before = mirror.drawCount();
    view->setBackgroundColor(Color{0, 0, 1, 1});
    ASSERT_TRUE(RunLoop::runUntil([&] { return mirror.drawCount() > before; }));
    EXPECT_TRUE(looksLike(Picture(mirror.screenWidget()), 50, 50, kBlue));

    const auto beforeMove = mirror.drawCount();
    view->setFrame({{200, 300}, {50, 50}});
    ASSERT_TRUE(RunLoop::runUntil([&] { return mirror.drawCount() > beforeMove; }));
    const Picture moved(mirror.screenWidget());
    // The place the view has left must be painted again as well, not just the one it has come to.
    EXPECT_TRUE(looksLike(moved, 50, 50, kWhite));
    EXPECT_TRUE(looksLike(moved, 220, 320, kBlue));
}

TEST_F(GtkPresenterTest, RunningAnimationRedrawsOnEveryFrame) {
    const auto window = showWindow();
    auto view = coloured({{10, 10}, {100, 100}}, Color{1, 0, 0, 1});
    window->addSubview(view);
    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(settled(mirror));

    // A minute is far longer than the wait below needs, so the animation is still running while
    // the frames are counted.
    View::animateWithDuration(60, [&] { view->setAlpha(0); });
    const auto before = mirror.drawCount();
    // Nothing in the model changes from here on; only the frame clock draws.
    EXPECT_TRUE(RunLoop::runUntil([&] { return mirror.drawCount() >= before + 5; }));
}

TEST_F(GtkPresenterTest, PointerOnTheScreenReachesTheHitViewAsTouches) {
    const auto window = showWindow();
    // Covers the whole screen and is the target's parent, so it would hear any touch that missed
    // the target or was passed on to it.
    auto back = std::make_shared<TouchRecorder>(Rect{{0, 0}, {390, 844}});
    auto target = std::make_shared<TouchRecorder>(Rect{{100, 200}, {50, 50}});
    window->addSubview(back);
    back->addSubview(target);
    auto& mirror = mirrorOf(*window);

    // The mirror is called directly, so nothing has to be drawn first. A press inside the target,
    // which starts at (100, 200), arrives as 110,210 and not as 10,10.
    mirror.pointerPressed({110, 210});
    mirror.pointerMoved({120, 215});
    mirror.pointerReleased({125, 220});
    EXPECT_EQ(target->events,
              (std::vector<std::string>{"began 110,210", "moved 120,215", "ended 125,220"}));
    EXPECT_TRUE(back->events.empty());

    // A motion without a press is no touch.
    mirror.pointerMoved({10, 10});
    EXPECT_TRUE(back->events.empty());
}

TEST_F(GtkPresenterTest, SimulatorButtonsPostTheApplicationNotifications) {
    const auto window = showWindow();
    auto& app = Application::shared();
    // Made active before the observer is added, so that the first click pauses and its
    // notifications are the first ones heard.
    app.simulateBecomeActive();
    auto owner = std::make_shared<int>(0);
    std::vector<std::string> heard;
    NotificationCenter::defaultCenter().addObserver(
        owner, "", &app, [&heard](const Notification& n) { heard.push_back(n.name); });
    auto& mirror = mirrorOf(*window);
    // Emitting the signal runs the button's handlers before it returns, so what was heard and the
    // new label can be checked on the next line.
    const auto click = [](GtkWidget* button) { g_signal_emit_by_name(button, "clicked"); };
    const auto label = [](GtkWidget* button) {
        return std::string(gtk_button_get_label(GTK_BUTTON(button)));
    };

    EXPECT_EQ(label(mirror.pauseButton()), "Pause");
    click(mirror.pauseButton());
    EXPECT_EQ(heard, (std::vector<std::string>{UIApplicationWillResignActiveNotification,
                                               UIApplicationDidEnterBackgroundNotification}));
    EXPECT_EQ(label(mirror.pauseButton()), "Resume");

    heard.clear();
    click(mirror.pauseButton());
    EXPECT_EQ(heard, (std::vector<std::string>{UIApplicationWillEnterForegroundNotification,
                                               UIApplicationDidBecomeActiveNotification}));
    EXPECT_EQ(label(mirror.pauseButton()), "Pause");

    heard.clear();
    click(mirror.memoryWarningButton());
    EXPECT_EQ(heard, (std::vector<std::string>{UIApplicationDidReceiveMemoryWarningNotification}));

    // The state can change elsewhere; the button still names what it will do.
    app.simulateEnterBackground();
    EXPECT_EQ(label(mirror.pauseButton()), "Resume");
}

TEST_F(GtkPresenterTest, RotateButtonTurnsTheInterfaceAndTheScreenFollows) {
    const auto window = showWindow();
    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(settled(mirror));

    g_signal_emit_by_name(mirror.rotateButton(), "clicked");
    EXPECT_EQ(Application::shared().interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    // The model turns at once, with width and height exchanged; the GTK screen follows later, so
    // settled() is called again with the new size.
    EXPECT_EQ(window->frame().size, (Size{844, 390}));
    ASSERT_TRUE(settled(mirror));

    // Where landscape-left is not allowed, the other landscape is the quarter turn back.
    g_signal_emit_by_name(mirror.rotateButton(), "clicked");
    // From landscape the same button turns back to portrait, which is also where the next case has
    // to start.
    EXPECT_EQ(Application::shared().interfaceOrientation(), InterfaceOrientation::Portrait);
    Application::shared().setSupportedInterfaceOrientations(
        InterfaceOrientationMask::Portrait | InterfaceOrientationMask::LandscapeRight);
    g_signal_emit_by_name(mirror.rotateButton(), "clicked");
    EXPECT_EQ(Application::shared().interfaceOrientation(), InterfaceOrientation::LandscapeRight);
}

TEST_F(GtkPresenterTest, NativeWidgetIsEmbeddedAtTheModelFrameInModelOrder) {
    // Must come before the window is shown, so that the mirror finds the widget when it first
    // meets the view.
    provideNativeWidgets();
    const auto window = showWindow();
    auto container = std::make_shared<View>(Rect{{20, 30}, {300, 300}});
    window->addSubview(container);
    auto native = std::make_shared<NativeView>(Rect{{10, 20}, {200, 100}});
    container->addSubview(native);
    // Painted in front of the widget, so drawn above it.
    window->addSubview(coloured({{20, 40}, {40, 40}}, Color{0, 0, 1, 1}));
    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(settled(mirror));
    // The screen can be mapped and drawn before the embedded widget is, so the widget is waited
    // for by itself.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(native->widget); }));

    // The widget is put straight on the screen although its view sits in a container, so its
    // position is the sum of both frames: 20 + 10 = 30 and 30 + 20 = 50.
    EXPECT_EQ(gtk_widget_get_parent(native->widget), mirror.screenWidget());
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(native->widget, mirror.screenWidget(), &bounds));
    EXPECT_EQ(bounds.origin.x, 30);
    EXPECT_EQ(bounds.origin.y, 50);
    EXPECT_EQ(bounds.size.width, 200);
    EXPECT_EQ(bounds.size.height, 100);
    const Picture picture(mirror.screenWidget());
    EXPECT_TRUE(looksLike(picture, 150, 100, kMagenta));
    // Both the blue view and the widget cover (40, 60): the view spans 20 to 60 across and 40 to
    // 80 down, and the widget starts at (30, 50). Blue there proves that the model's order holds
    // across native widgets.
    EXPECT_TRUE(looksLike(picture, 40, 60, kBlue));
    EXPECT_TRUE(looksLike(picture, 10, 60, kWhite));

    // Hidden with an ancestor: it keeps its place and size (a web view hidden until its
    // page has loaded must give the page its size), but shows nothing and takes no
    // pointer. Then gone with its view.
    container->setHidden(true);
    // Hiding shows as an opacity of 0 rather than as a hidden GTK widget, which would be unmapped
    // and lose its place in the layout. An invisible widget could still catch the pointer, so that
    // is switched off separately.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_opacity(native->widget) == 0; }));
    EXPECT_TRUE(gtk_widget_get_mapped(native->widget));
    EXPECT_FALSE(gtk_widget_get_can_target(native->widget));
    EXPECT_EQ(gtk_widget_get_width(native->widget), 200);
    {
        // Where the widget lies, the window's own background shows, as beside it.
        const Picture hidden(mirror.screenWidget());
        // Compared with a point the widget never covered, so the check is that nothing marks the
        // place where it lies.
        EXPECT_TRUE(looksLike(hidden, 150, 100, hidden.at(5, 5)));
        EXPECT_FALSE(looksLike(hidden, 150, 100, kMagenta));
    }
    container->setHidden(false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_opacity(native->widget) == 1; }));
    EXPECT_TRUE(gtk_widget_get_can_target(native->widget));
    native->removeFromSuperview();
    EXPECT_TRUE(
        RunLoop::runUntil([&] { return gtk_widget_get_parent(native->widget) == nullptr; }));
}

// The first descendant of the widget (itself included) that the test accepts.
GtkWidget* findWidget(GtkWidget* widget, const std::function<bool(GtkWidget*)>& accepts) {
    // Depth first, with a widget tried before its children, so of two matches on one branch the
    // outer one is returned. Null when nothing matches.
    if (accepts(widget)) {
        return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findWidget(child, accepts)) {
            return found;
        }
    }
    return nullptr;
}

// The label is checked for null before it is compared: a button with an icon or another child has
// none, and a std::string can't be compared with null.
GtkWidget* buttonLabelled(GtkWidget* root, const std::string& label) {
    return findWidget(root, [&](GtkWidget* w) {
        return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) != nullptr &&
               label == gtk_button_get_label(GTK_BUTTON(w));
    });
}

TEST_F(GtkPresenterTest, AlertViewIsDrawnWithGtkWidgetsThatAnswerTheModel) {
    const auto window = showWindow();
    auto alert = std::make_shared<AlertView>("Demo App", "Name?",
                                             std::vector<std::string>{"OK", "Cancel"}, "default");
    // The alert is given the whole window, so its widgets have room to be laid out and mapped.
    alert->setFrame(window->bounds());
    std::vector<std::string> heard;
    alert->setTextHandler([&](const std::string& text) { heard.push_back("text " + text); });
    alert->setButtonHandler(
        [&](std::size_t index) { heard.push_back("button " + std::to_string(index)); });
    window->addSubview(alert);
    auto& mirror = mirrorOf(*window);
    ASSERT_TRUE(settled(mirror));
    // The test registers no provider of its own; the widget for an alert comes from one that is
    // already there.
    GtkWidget* widget = GtkNativeWidgets::widgetFor(*alert);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(widget); }));
    EXPECT_EQ(gtk_widget_get_parent(widget), mirror.screenWidget());

    for (const char* text : {"Demo App", "Name?"}) {
        EXPECT_NE(findWidget(widget,
                             [&](GtkWidget* w) {
                                 return GTK_IS_LABEL(w) &&
                                        std::string(gtk_label_get_text(GTK_LABEL(w))) == text;
                             }),
                  nullptr)
            << text;
    }
    // The entry is there to hold the default answer given as the alert's last argument.
    GtkWidget* field = findWidget(widget, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "default");
    gtk_editable_set_text(GTK_EDITABLE(field), "typed");
    EXPECT_EQ(alert->fieldText(), "typed");
    ASSERT_FALSE(heard.empty());
    // Just the last entry is compared, since replacing the text takes out the old and puts in the
    // new, which may be heard as more than one change.
    EXPECT_EQ(heard.back(), "text typed");
    heard.clear();

    GtkWidget* cancel = buttonLabelled(widget, "Cancel");
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(buttonLabelled(widget, "OK"), nullptr);
    g_signal_emit_by_name(cancel, "clicked");
    // The index is the button's place in the list the alert was made with: "OK" is 0 and "Cancel"
    // is 1.
    EXPECT_EQ(heard, std::vector<std::string>{"button 1"});

    // A click after the view has gone reaches nothing.
    g_object_ref(cancel);
    alert->removeFromSuperview();
    alert.reset();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_parent(widget) == nullptr; }));
    g_signal_emit_by_name(cancel, "clicked");
    g_object_unref(cancel);
    // Still the one entry from the click before, so the late click called no handler.
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(GtkPresenterTest, ClosingTheLastWindowTerminatesTheApplication) {
    const auto window = showWindow();
    auto second = std::make_shared<Window>();
    second->makeKeyAndVisible();
    ASSERT_TRUE(RunLoop::runUntil([] { return GtkPresenter::shared().windowCount() == 2; }));

    // Closing the GTK window hides the model window before the call returns, but the mirror is
    // dropped on a later turn of the loop, hence the wait for the count.
    gtk_window_close(mirrorOf(*second).gtkWindow());
    EXPECT_TRUE(second->isHidden());
    EXPECT_FALSE(Application::shared().isTerminated());
    ASSERT_TRUE(RunLoop::runUntil([] { return GtkPresenter::shared().windowCount() == 1; }));

    // With no other window shown, the same call now ends the application as well.
    gtk_window_close(mirrorOf(*window).gtkWindow());
    EXPECT_TRUE(Application::shared().isTerminated());
}

// Not on the fixture, whose SetUp would start the presenter before the display is taken away.
TEST(GtkPresenterWithoutDisplayTest, StartFailsCleanly) {
    // This style runs the test program afresh for the child, so it doesn't inherit a GTK that
    // earlier tests have already connected to a display.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so the cleared variables don't reach later tests. It ends
    // with _Exit, which skips exit handlers and static destructors, and reports 0 when start()
    // fails and the presenter doesn't claim to be running.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            const bool started = GtkPresenter::shared().start();
            std::_Exit(!started && !GtkPresenter::shared().isRunning() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vellora::platform
