/*
 * Turns GTK drag, scroll and zoom events on a screen widget into calls on the model's scroll
 * views. One Input per widget holds the state that the handlers share, and every handler receives
 * it as its user data. Each gesture first hit-tests the model for the scroll views under its
 * starting point, then feeds them steps relative to the previous event. A drag or pinch keeps the
 * views found at its begin until its end, while each scroll event looks them up afresh at the last
 * motion position. Views and window are held weakly, so each handler locks them again and passes
 * over those that are gone.
 */
#include "platform/ui/gtk/GtkScrollInput.h"

#include <cmath>
#include <memory>
#include <vector>

#include "platform/dispatch/RunGuarded.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

constexpr double kSlop = 8;            // points a press moves before it pans
constexpr double kWheelStep = 40;      // points per wheel notch
constexpr double kZoomPerNotch = 1.1;  // ctrl+wheel

// State that outlives a single event. Each begin handler resets the fields of its own gesture, so
// nothing carries over from the one before.
struct Input {
    std::weak_ptr<Window> window;
    Point pointer;  // last pointer position on the screen
    // The scroll views under the drag, innermost first.
    std::vector<std::weak_ptr<ScrollView>> chain;
    // GTK reports a drag as offsets from its start, so the start is kept to turn them back into
    // screen points.
    Point dragStart;
    Point lastDrag;
    bool panning = false;
    // Monotonic time in microseconds of the last drag step, or of the press before there is one.
    gint64 lastTime = 0;
    Point velocity;  // points per second of the finger
    std::weak_ptr<ScrollView> zooming;
    double lastZoom = 1;
    std::vector<std::weak_ptr<ScrollView>> scrolled;  // by the wheel since its last end
};

// Model windows may lie anywhere on the screen: with the window's frame at (100, 50), the screen
// point (130, 90) becomes (30, 40).
Point toWindow(const Window& window, Point screen) {
    return Point{screen.x - window.frame().minX(), screen.y - window.frame().minY()};
}

// The enabled scroll views under a point of the screen, innermost first.
std::vector<std::weak_ptr<ScrollView>> scrollViewsAt(Input& input, Point screen) {
    std::vector<std::weak_ptr<ScrollView>> out;
    auto window = input.window.lock();
    if (!window || window->isHidden()) {
        return out;
    }
    // Climbing from the hit view through its superviews gives the innermost-first order that
    // panChain relies on. A point that hits nothing leaves the list empty.
    for (auto view = window->hitTest(toWindow(*window, screen)); view; view = view->superview()) {
        if (auto scroll = std::dynamic_pointer_cast<ScrollView>(view)) {
            if (scroll->isScrollEnabled()) {
                out.push_back(scroll);
            }
        }
    }
    return out;
}

// The movement goes to the innermost view; what its limits leave, outwards.
void panChain(std::vector<std::weak_ptr<ScrollView>>& chain, Point movement, bool wheel) {
    for (auto& weak : chain) {
        auto scroll = weak.lock();
        if (!scroll) {
            continue;
        }
        // Both calls return the movement they could not use. If the inner view takes 10 of (0,
        // 30), the next one outwards is offered (0, 20).
        if (wheel) {
            movement = scroll->scrollBy(movement);
        } else {
            // Dragging begins only when movement reaches a view, so an outer view that is never
            // needed gets neither a begin nor an end.
            if (!scroll->isDragging()) {
                scroll->beginDragging();
            }
            movement = scroll->dragBy(movement);
        }
        // The tolerance keeps rounding residue from starting a drag on the next view out.
        if (std::fabs(movement.x) < 1e-9 && std::fabs(movement.y) < 1e-9) {
            return;
        }
    }
}

Input* inputOf(gpointer data) {
    return static_cast<Input*>(data);
}

void onMotion(GtkEventControllerMotion*, double x, double y, gpointer data) {
    inputOf(data)->pointer = Point{x, y};
}

void onDragBegin(GtkGestureDrag*, double x, double y, gpointer data) {
    auto* input = inputOf(data);
    runGuarded("a pan", [&] {
        input->chain = scrollViewsAt(*input, Point{x, y});
        input->dragStart = input->lastDrag = Point{x, y};
        input->panning = false;
        input->velocity = {};
        input->lastTime = g_get_monotonic_time();
    });
}

void onDragUpdate(GtkGestureDrag*, double dx, double dy, gpointer data) {
    auto* input = inputOf(data);
    runGuarded("a pan", [&] {
        const Point p{input->dragStart.x + dx, input->dragStart.y + dy};
        // Once panning is set, the distance no longer matters, so a drag that returns near its
        // start keeps moving the views. lastDrag stays at the start until then: after offsets of 3
        // and 6 points, one of 10 moves the content by the full 10.
        if (!input->panning && std::hypot(dx, dy) < kSlop) {
            return;
        }
        input->panning = true;
        const Point movement{p.x - input->lastDrag.x, p.y - input->lastDrag.y};
        const gint64 now = g_get_monotonic_time();
        const double seconds = static_cast<double>(now - input->lastTime) / 1e6;
        // Two updates with the same timestamp would divide by zero, so the earlier velocity
        // stands. A step of 12 points in 0.016 s gives 750 points per second.
        if (seconds > 0) {
            input->velocity = Point{movement.x / seconds, movement.y / seconds};
        }
        input->lastTime = now;
        input->lastDrag = p;
        panChain(input->chain, movement, false);
    });
}

void onDragEnd(GtkGestureDrag*, double, double, gpointer data) {
    auto* input = inputOf(data);
    runGuarded("a pan", [&] {
        // A finger that stopped before lifting throws nothing.
        const double idle = static_cast<double>(g_get_monotonic_time() - input->lastTime) / 1e6;
        // More than a tenth of a second without a drag step counts as stopped.
        const Point velocity = idle > 0.1 ? Point{} : input->velocity;
        for (auto& weak : input->chain) {
            // After a press that stayed within the slop no view is dragging, so a tap ends here
            // without touching any.
            if (auto scroll = weak.lock(); scroll && scroll->isDragging()) {
                scroll->endDragging(velocity);
            }
        }
        input->chain.clear();
        input->panning = false;
    });
}

gboolean onScroll(GtkEventControllerScroll* controller, double dx, double dy, gpointer data) {
    auto* input = inputOf(data);
    bool handled = false;
    runGuarded("a scroll", [&] {
        const auto unit = gtk_event_controller_scroll_get_unit(controller);
        // Wheel deltas count notches and are scaled to points; other units are used as they come.
        const double step = unit == GDK_SCROLL_UNIT_WHEEL ? kWheelStep : 1;
        const auto state =
            gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
        auto chain = scrollViewsAt(*input, input->pointer);
        // With ctrl held the event only ever zooms: if no view under the pointer offers one for
        // zooming, it goes unhandled and nothing scrolls.
        if ((state & GDK_CONTROL_MASK) != 0) {
            for (auto& weak : chain) {
                auto scroll = weak.lock();
                if (scroll && scroll->delegate() &&
                    scroll->delegate()->viewForZoomingInScrollView(*scroll)) {
                    const Point anchor = scroll->convertPointFromView(
                        toWindow(*input->window.lock(), input->pointer), nullptr);
                    scroll->beginZooming();
                    // The exponent is negated so that scrolling up enlarges: a notch of dy = -1
                    // gives 1.1, one of dy = 1 about 0.91. Touchpad deltas are finer and count a
                    // tenth, so dy = 5 gives 1.1 to the power -0.5, about 0.95.
                    scroll->zoomBy(
                        std::pow(kZoomPerNotch, -dy * (unit == GDK_SCROLL_UNIT_WHEEL ? 1 : 0.1)),
                        anchor);
                    scroll->endZooming();
                    handled = true;
                    return;
                }
            }
            return;
        }
        if (chain.empty()) {
            return;
        }
        const Point delta{dx * step, dy * step};
        // A wheel notch over a paging view turns a whole page.
        auto innermost = chain.front().lock();
        if (unit == GDK_SCROLL_UNIT_WHEEL && innermost && innermost->isPagingEnabled()) {
            // Vertical movement wins when both axes moved; the last argument is true only for a
            // purely horizontal turn.
            innermost->pageBy(dy != 0 ? (dy > 0 ? 1 : -1) : (dx > 0 ? 1 : -1), dy == 0);
            handled = true;
            return;
        }
        // A notch down shows what lies below: the offset grows by the delta.
        panChain(chain, delta, true);
        for (auto& weak : chain) {
            input->scrolled.push_back(weak);
        }
        handled = true;
    });
    // True stops GTK from passing the event on to other controllers and widgets.
    return handled;
}

void onScrollEnd(GtkEventControllerScroll*, gpointer data) {
    auto* input = inputOf(data);
    runGuarded("a scroll", [&] {
        for (auto& weak : input->scrolled) {
            if (auto scroll = weak.lock()) {
                scroll->endScrolling();
            }
        }
        input->scrolled.clear();
    });
}

void onZoomBegin(GtkGesture* gesture, GdkEventSequence*, gpointer data) {
    auto* input = inputOf(data);
    runGuarded("a pinch", [&] {
        double x = 0;
        double y = 0;
        if (!gtk_gesture_get_bounding_box_center(gesture, &x, &y)) {
            x = input->pointer.x;
            y = input->pointer.y;
        }
        input->zooming.reset();
        // GTK's scale is relative to the start of the pinch, so each one starts from 1.
        input->lastZoom = 1;
        for (auto& weak : scrollViewsAt(*input, Point{x, y})) {
            auto scroll = weak.lock();
            if (scroll && scroll->delegate() &&
                scroll->delegate()->viewForZoomingInScrollView(*scroll)) {
                input->zooming = scroll;
                scroll->beginZooming();
                return;
            }
        }
    });
}

void onZoomChanged(GtkGestureZoom* gesture, double scale, gpointer data) {
    auto* input = inputOf(data);
    runGuarded("a pinch", [&] {
        auto scroll = input->zooming.lock();
        auto window = input->window.lock();
        // Written as a negation so that a NaN scale is refused along with zero and negative ones.
        if (!scroll || !window || !(scale > 0)) {
            return;
        }
        double x = 0;
        double y = 0;
        if (!gtk_gesture_get_bounding_box_center(GTK_GESTURE(gesture), &x, &y)) {
            x = input->pointer.x;
            y = input->pointer.y;
        }
        const Point anchor = scroll->convertPointFromView(toWindow(*window, Point{x, y}), nullptr);
        // zoomBy takes a factor on top of the present zoom, so the cumulative scale is divided by
        // the last one. Scales of 1.2 and then 1.5 give factors of 1.2 and 1.25, together 1.5.
        scroll->zoomBy(scale / input->lastZoom, anchor);
        input->lastZoom = scale;
    });
}

void onZoomEnd(GtkGesture*, GdkEventSequence*, gpointer data) {
    auto* input = inputOf(data);
    runGuarded("a pinch", [&] {
        if (auto scroll = input->zooming.lock()) {
            scroll->endZooming();
        }
        input->zooming.reset();
    });
}

void freeInput(gpointer data) {
    delete inputOf(data);
}

}  // namespace

void GtkScrollInput::attach(GtkWidget* screen, std::weak_ptr<Window> window) {
    auto* input = new Input();
    input->window = std::move(window);
    // The widget now owns the Input and deletes it through freeInput. Setting the same key again
    // would free the first Input while its handlers still point to it, so attach once per screen.
    g_object_set_data_full(G_OBJECT(screen), "vellora-scroll-input", input, freeInput);

    GtkEventController* motion = gtk_event_controller_motion_new();
    // G_CALLBACK casts away the handler's type, so the compiler cannot check that a signature
    // matches its signal; this holds for all the connections below.
    g_signal_connect(motion, "motion", G_CALLBACK(onMotion), input);
    gtk_widget_add_controller(screen, motion);

    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(onDragBegin), input);
    g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), input);
    g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), input);
    gtk_widget_add_controller(screen, GTK_EVENT_CONTROLLER(drag));

    GtkEventController* scroll =
        gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(scroll, "scroll", G_CALLBACK(onScroll), input);
    g_signal_connect(scroll, "scroll-end", G_CALLBACK(onScrollEnd), input);
    gtk_widget_add_controller(screen, scroll);

    GtkGesture* zoom = gtk_gesture_zoom_new();
    g_signal_connect(zoom, "begin", G_CALLBACK(onZoomBegin), input);
    g_signal_connect(zoom, "scale-changed", G_CALLBACK(onZoomChanged), input);
    g_signal_connect(zoom, "end", G_CALLBACK(onZoomEnd), input);
    gtk_widget_add_controller(screen, GTK_EVENT_CONTROLLER(zoom));
}

}  // namespace vellora::platform
