/*
 * Sends pointer, wheel and key events through XTest on its own X connection, and finds the
 * root-window pixel where a view's point is drawn. Positions pass from view to model window, model
 * screen, GTK surface and X root, and come back empty when a stage has nothing on screen. Gestures
 * are built from single events, each followed by a server round trip, with the run loop turned in
 * between. Sending needs an open display, so callers ask available() first.
 */
#include "RealInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

#include <chrono>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Window.h"

namespace vellora::test {
namespace {

Display* xDisplay(void* display) {
    return static_cast<Display*>(display);
}

}  // namespace

RealInput::RealInput() : display_(XOpenDisplay(nullptr)) {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // The null test comes first because Xlib would dereference the display.
    available_ = display_ != nullptr &&
                 XTestQueryExtension(xDisplay(display_), &event, &error, &major, &minor);
}

RealInput::~RealInput() {
    if (display_ != nullptr) {
        XCloseDisplay(xDisplay(display_));
    }
}

std::optional<platform::Point> RealInput::rootPoint(platform::GtkWindowMirror& mirror,
                                                    const platform::View& view,
                                                    std::optional<platform::Point> local) {
    const platform::Rect b = view.bounds();
    const platform::Point inView = local.value_or(platform::Point{b.midX(), b.midY()});
    // A null target means window coordinates, so the window's frame origin is still to be added:
    // (50, 20) in a window at (10, 30) is (60, 50) on the model's screen.
    const platform::Point inWindow = view.convertPointToView(inView, nullptr);
    const auto window = mirror.window();
    if (!window) {
        return std::nullopt;
    }
    return screenToRoot(mirror, platform::Point{inWindow.x + window->frame().minX(),
                                                inWindow.y + window->frame().minY()});
}

std::optional<platform::Point> RealInput::screenToRoot(platform::GtkWindowMirror& mirror,
                                                       platform::Point screen) {
    // Through GTK's own transforms: the screen may be drawn scaled or moved in its window.
    GtkWidget* screenWidget = mirror.screenWidget();
    GtkNative* native = gtk_widget_get_native(screenWidget);
    if (native == nullptr || !gtk_widget_get_mapped(screenWidget)) {
        return std::nullopt;
    }
    graphene_point_t inNative;
    const graphene_point_t from =
        GRAPHENE_POINT_INIT(static_cast<float>(screen.x), static_cast<float>(screen.y));
    if (!gtk_widget_compute_point(screenWidget, GTK_WIDGET(native), &from, &inNative)) {
        return std::nullopt;
    }
    double dx = 0;
    double dy = 0;
    // The surface can be larger than the widget, for instance to hold shadows; the widget's origin
    // lies at (dx, dy) inside it.
    gtk_native_get_surface_transform(native, &dx, &dy);
    GdkSurface* surface = gtk_native_get_surface(native);
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
        return std::nullopt;
    }
    Display* display = GDK_SURFACE_XDISPLAY(surface);
    const int scale = gdk_surface_get_scale_factor(surface);
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // GTK counts in logical units, X in device pixels. Scaling comes before truncation: at scale
    // 2, 100.5 with dx 12 gives 225, where truncating first would give 224.
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display),
                          static_cast<int>((inNative.x + dx) * scale),
                          static_cast<int>((inNative.y + dy) * scale), &x, &y, &child);
    return platform::Point{static_cast<double>(x), static_cast<double>(y)};
}

void RealInput::moveTo(platform::Point root) {
    // Screen -1 is the one the pointer is on; CurrentTime is 0, here meaning no delay.
    XTestFakeMotionEvent(xDisplay(display_), -1, static_cast<int>(root.x), static_cast<int>(root.y),
                         CurrentTime);
    sync();
}

void RealInput::press(unsigned button) {
    XTestFakeButtonEvent(xDisplay(display_), button, True, CurrentTime);
    sync();
}

void RealInput::release(unsigned button) {
    XTestFakeButtonEvent(xDisplay(display_), button, False, CurrentTime);
    sync();
}

void RealInput::click(platform::Point root, unsigned button, int count) {
    moveTo(root);
    settle();
    // No settling between the clicks, so they stay close enough together to count as a double
    // click.
    for (int i = 0; i < count; ++i) {
        press(button);
        release(button);
    }
    settle();
}

bool RealInput::click(platform::GtkWindowMirror& mirror, const platform::View& view,
                      std::optional<platform::Point> local, unsigned button, int count) {
    const auto root = rootPoint(mirror, view, local);
    if (!root) {
        return false;
    }
    click(*root, button, count);
    return true;
}

void RealInput::drag(platform::Point from, platform::Point to, int steps) {
    moveTo(from);
    settle();
    press(1);
    // Settling before each move keeps GTK from merging the motions into one frame. From x 100 to
    // 180 in 8 steps the pointer visits 110, 120 and so on, ending at 180.
    for (int i = 1; i <= steps; ++i) {
        settle();
        moveTo(platform::Point{from.x + (to.x - from.x) * i / steps,
                               from.y + (to.y - from.y) * i / steps});
    }
    settle();
    release(1);
    settle();
}

void RealInput::wheel(platform::Point root, int notches, bool ctrl) {
    moveTo(root);
    settle();
    if (ctrl) {
        fakeKey("Control_L", true);
    }
    // X reports the wheel as buttons, 4 for up and 5 for down, so -3 becomes three press-release
    // pairs of button 4.
    const unsigned button = notches < 0 ? 4 : 5;
    for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
        press(button);
        release(button);
    }
    if (ctrl) {
        fakeKey("Control_L", false);
    }
    settle();
}

void RealInput::key(const char* name, const char* modifier) {
    if (modifier != nullptr) {
        fakeKey(modifier, true);
    }
    fakeKey(name, true);
    fakeKey(name, false);
    if (modifier != nullptr) {
        fakeKey(modifier, false);
    }
    settle();
}

void RealInput::fakeKey(const char* name, bool down) {
    const KeyCode code = XKeysymToKeycode(xDisplay(display_), XStringToKeysym(name));
    XTestFakeKeyEvent(xDisplay(display_), code, down ? True : False, CurrentTime);
    sync();
}

void RealInput::sync() {
    XSync(xDisplay(display_), False);
}

void RealInput::settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    // Turns the loop for the full 30 ms instead of sleeping, so events are dispatched meanwhile;
    // 200 ms is only the upper bound.
    platform::RunLoop::runUntil([&] { return std::chrono::steady_clock::now() >= until; },
                                std::chrono::milliseconds(200));
}

}  // namespace vellora::test
