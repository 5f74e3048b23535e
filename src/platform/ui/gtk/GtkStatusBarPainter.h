#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

// The simulated status bar over the top of the phone's screen: time, network type,
// network activity and battery, in the application's content style, shown while the
// application's status bar frame is not empty. A click on it is a status-bar tap.
// It reads the model on each refresh and on a short timer (the clock and the
// application's style have no change notifications), and stays above every layer
// and embedded widget of the screen. Platform internal; a window mirror owns one.
class GtkStatusBarPainter {
  public:
    // What is drawn; equal states draw the same.
    struct State {
        Rect frame;
        bool lightContent = false;
        std::string time;     // "09:41"
        std::string network;  // "Wi-Fi", "4G", "No Service"...
        bool activity = false;

        bool operator==(const State&) const = default;
    };

    // Puts its widget on the screen (a GtkFixed).
    explicit GtkStatusBarPainter(GtkWidget* screen);
    ~GtkStatusBarPainter();
    GtkStatusBarPainter(const GtkStatusBarPainter&) = delete;
    GtkStatusBarPainter& operator=(const GtkStatusBarPainter&) = delete;

    GtkWidget* widget() const { return area_; }
    const State& state() const { return state_; }
    // Brings the widget in line with the model now.
    void update();

    // The model's state now.
    static State currentState();
    // Draws the state at the origin of its frame's size.
    static void paint(cairo_t* cr, const State& state);

  private:
    static void onDraw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer self);
    static gboolean onTick(gpointer self);
    static void onPressed(GtkGestureClick* gesture, int presses, double x, double y, gpointer self);

    GtkWidget* screen_;
    GtkWidget* area_;
    GtkGesture* click_;
    guint tickId_ = 0;
    State state_;
};

}  // namespace vellora::platform
