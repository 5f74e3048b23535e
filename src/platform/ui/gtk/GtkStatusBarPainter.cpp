/*
 * Shows a simulated status bar as a drawing area placed on the screen widget. A repeating timer
 * calls update, which takes a fresh State from the model, compares it with the stored one and
 * queues a redraw when they differ. Drawing then uses the stored state and does not read the model
 * again. The timer, the draw function and the click handler hold a bare pointer to the painter, so
 * the destructor has to detach them, and the screen must still exist when it runs.
 */
#include "platform/ui/gtk/GtkStatusBarPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>

#include "platform/foundation/Log.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"

namespace vellora::platform {
namespace {

// Often enough that a change of style or network shows at once to the eye.
constexpr guint kTickMilliseconds = 250;

// Local time on a 24-hour clock; "09:41" and its terminator take six of the eight bytes.
std::string clockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

std::string networkText(const NetworkState& state) {
    switch (state.kind) {
        case NetworkKind::None:
            return "No Service";
        case NetworkKind::WiFi:
            return "Wi-Fi";
        case NetworkKind::Cellular: {
            if (state.generation.empty()) {
                return "Cellular";
            }
            std::string text = state.generation;
            // Raises ASCII letters alone, whatever the locale: "4g" becomes "4G" and digits stay
            // as they are.
            std::transform(text.begin(), text.end(), text.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
            return text;
        }
    }
    return {};
}

// Draws one line of text with its left edge at x, vertically centred in the height;
// returns its width.
double drawText(cairo_t* cr, const std::string& text, double x, double height, double size,
                bool alignRight) {
    // With alignRight, x is the right edge instead: at x = 300 a text 40 wide starts at 260.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    // A layout does not notice changes made directly to its context, so it has to be told.
    pango_layout_context_changed(layout);
    PangoFontDescription* description = pango_font_description_from_string(Font::familyName());
    // An absolute size is in Pango units of the drawing itself, 1024 to one unit, so size 15 is
    // passed as 15360.
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, description);
    // The layout keeps its own copy of the description, so this one can go at once.
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle logical{};
    // The logical rectangle, unlike the ink one, has a height that does not depend on which glyphs
    // are shown, so the baseline stays put as the clock changes.
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    const double textHeight = static_cast<double>(logical.height) / PANGO_SCALE;
    cairo_move_to(cr, alignRight ? x - width : x, (height - textHeight) / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return width;
}

template <typename F>
void guarded(F&& f) {
    // These bodies run from GTK's C callbacks, through which an exception must not unwind.
    try {
        f();
    } catch (const std::exception& e) {
        Log::error("The status bar failed: {}", e.what());
    } catch (...) {
        Log::error("The status bar failed.");
    }
}

}  // namespace

GtkStatusBarPainter::GtkStatusBarPainter(GtkWidget* screen)
    : screen_(screen), area_(gtk_drawing_area_new()), click_(gtk_gesture_click_new()) {
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), onDraw, this, nullptr);
    g_signal_connect(click_, "pressed", G_CALLBACK(onPressed), this);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click_));
    // Starts hidden to match the default state's frame; update changes the visibility when the
    // frame differs from the stored one.
    gtk_widget_set_visible(area_, FALSE);
    gtk_fixed_put(GTK_FIXED(screen_), area_, 0, 0);
    tickId_ = g_timeout_add(kTickMilliseconds, onTick, this);
    update();
}

// The timer and handlers go first. The draw function is cleared as well, because someone may still
// hold a reference to the area after it leaves the screen.
GtkStatusBarPainter::~GtkStatusBarPainter() {
    if (tickId_ != 0) {
        g_source_remove(tickId_);
    }
    g_signal_handlers_disconnect_by_data(click_, this);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), nullptr, nullptr, nullptr);
    if (gtk_widget_get_parent(area_) == screen_) {
        gtk_fixed_remove(GTK_FIXED(screen_), area_);
    }
}

GtkStatusBarPainter::State GtkStatusBarPainter::currentState() {
    const auto& application = Application::shared();
    State state;
    state.frame = application.statusBarFrame();
    state.lightContent = application.statusBarStyle() == StatusBarStyle::LightContent;
    state.time = clockText();
    state.network = networkText(Reachability::shared().currentState());
    state.activity = application.isNetworkActivityIndicatorVisible();
    return state;
}

void GtkStatusBarPainter::update() {
    const State next = currentState();
    // Whatever the screen embeds later, the status bar lies above it.
    if (gtk_widget_get_last_child(screen_) != area_) {
        gtk_widget_insert_before(area_, screen_, nullptr);
    }
    if (next == state_) {
        return;
    }
    // Must be worked out before state_ is overwritten.
    const bool moved = next.frame != state_.frame;
    state_ = next;
    if (moved) {
        gtk_widget_set_visible(area_, !state_.frame.isEmpty());
        gtk_fixed_move(GTK_FIXED(screen_), area_, state_.frame.minX(), state_.frame.minY());
        // GTK sizes are whole numbers, so a height of 20.5 asks for 21.
        gtk_widget_set_size_request(area_, static_cast<int>(std::lround(state_.frame.width())),
                                    static_cast<int>(std::lround(state_.frame.height())));
    }
    gtk_widget_queue_draw(area_);
}

void GtkStatusBarPainter::paint(cairo_t* cr, const State& state) {
    const double width = state.frame.width();
    const double height = state.frame.height();
    if (width <= 0 || height <= 0) {
        return;
    }
    const double ink = state.lightContent ? 1.0 : 0.0;
    cairo_set_source_rgb(cr, ink, ink, ink);
    // Sizes follow the bar within limits: a height of 20 gives text of 7.2, a height of 44 is
    // capped at 15. A width of 320 gives margins of 19.2, a width of 180 is held at 12.
    const double size = std::min(15.0, height * 0.36);
    const double margin = std::max(12.0, width * 0.06);
    drawText(cr, state.time, margin, height, size, false);

    // Battery, from the right edge: a full one (the simulator has no battery to read).
    const double batteryHeight = size * 0.8;
    const double batteryWidth = batteryHeight * 2;
    // From here x moves leftwards, each item being placed against the one before it. With width
    // 320 and height 20 the battery is 11.52 wide and starts at 289.28.
    double x = width - margin - batteryWidth;
    const double y = (height - batteryHeight) / 2;
    cairo_set_line_width(cr, 1);
    // A line of width 1 is centred on its path; the half-unit inset keeps it inside the battery's
    // box.
    cairo_rectangle(cr, x + 0.5, y + 0.5, batteryWidth - 1, batteryHeight - 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, x + 2, y + 2, batteryWidth - 4, batteryHeight - 4);
    cairo_fill(cr);
    // The terminal: two units wide, over the middle third of the height.
    cairo_rectangle(cr, x + batteryWidth, y + batteryHeight / 3, 2, batteryHeight / 3);
    cairo_fill(cr);
    x -= size * 0.5;

    // The width returned by drawText moves x to the left edge of the network name.
    x -= drawText(cr, state.network, x, height, size, true);
    if (state.activity) {
        // The network activity indicator: a small ring with a gap.
        const double radius = size * 0.35;
        // Leaves a gap of half the text size and sets x to the ring's centre.
        x -= size * 0.5 + radius;
        cairo_set_line_width(cr, 2);
        // Drops the current point left by the text, which cairo_arc would otherwise join to the
        // ring with a line.
        cairo_new_sub_path(cr);
        // Angles are in radians from the right-hand side, so the gap of 0.6 faces right.
        cairo_arc(cr, x, height / 2, radius, 0.3, 2 * M_PI - 0.3);
        cairo_stroke(cr);
    }
}

void GtkStatusBarPainter::onDraw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer self) {
    guarded([&] { paint(cr, static_cast<GtkStatusBarPainter*>(self)->state_); });
}

gboolean GtkStatusBarPainter::onTick(gpointer self) {
    guarded([&] { static_cast<GtkStatusBarPainter*>(self)->update(); });
    // Also returned after a logged failure, so one bad refresh does not stop the clock.
    return G_SOURCE_CONTINUE;
}

void GtkStatusBarPainter::onPressed(GtkGestureClick* gesture, int, double, double, gpointer) {
    // Claiming the press keeps the gestures of the screen underneath from also treating it as a
    // touch.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    guarded([] { Application::shared().simulateStatusBarTap(); });
}

}  // namespace vellora::platform
