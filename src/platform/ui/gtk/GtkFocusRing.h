#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

// The ring around the control with the keyboard focus: a widget of the screen that takes
// no input, drawn above the painted layers at the control's place. Platform internal.
class GtkFocusRing {
  public:
    // How far the ring lies outside the control, and its width.
    static constexpr double kOutset = 3;
    static constexpr double kLineWidth = 2;

    explicit GtkFocusRing(GtkWidget* screen);
    ~GtkFocusRing();
    GtkFocusRing(const GtkFocusRing&) = delete;
    GtkFocusRing& operator=(const GtkFocusRing&) = delete;

    GtkWidget* widget() const { return area_; }
    // Around the control's rectangle in screen coordinates, kept within the screen's
    // size; none hides the ring.
    void place(std::optional<Rect> control, Size screen);
    // Where the ring is drawn now, in screen coordinates; none while hidden.
    std::optional<Rect> placed() const { return placed_; }

  private:
    static void onDraw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer self);

    GtkWidget* screen_;
    GtkWidget* area_;
    std::optional<Rect> placed_;
};

}  // namespace vellora::platform
