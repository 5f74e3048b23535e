/*
 * Shows a rounded outline around a rectangle, using a drawing area that is a child of the screen's
 * GtkFixed. place() works out the ring, remembers it and moves, resizes or hides the area; GTK
 * later calls onDraw, which works from the area's size alone.
 */
#include "platform/ui/gtk/GtkFocusRing.h"

#include <algorithm>
#include <cmath>

namespace vellora::platform {

GtkFocusRing::GtkFocusRing(GtkWidget* screen)
    : screen_(screen), area_(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new()))) {
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), onDraw, this, nullptr);
    // Drawn only: the pointer goes to what lies under the ring.
    gtk_widget_set_can_target(area_, FALSE);
    gtk_widget_set_focusable(area_, FALSE);
    gtk_widget_set_visible(area_, FALSE);
    gtk_fixed_put(GTK_FIXED(screen_), area_, 0, 0);
}

GtkFocusRing::~GtkFocusRing() {
    // Another reference may keep the area alive after this object, so the callback holding this
    // goes first.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), nullptr, nullptr, nullptr);
    if (gtk_widget_get_parent(area_) == screen_) {
        gtk_fixed_remove(GTK_FIXED(screen_), area_);
    }
    g_object_unref(area_);
}

void GtkFocusRing::place(std::optional<Rect> control, Size screen) {
    std::optional<Rect> ring;
    if (control) {
        // On whole points, so the line stays sharp; a control at the screen's edge keeps
        // its ring inside the screen.
        const double x0 = std::max(0.0, std::floor(control->minX() - kOutset));
        const double y0 = std::max(0.0, std::floor(control->minY() - kOutset));
        const double x1 = std::min(screen.width, std::ceil(control->maxX() + kOutset));
        const double y1 = std::min(screen.height, std::ceil(control->maxY() + kOutset));
        // A control at (10.5, 20) sized 30 by 10 gives edges 7, 17, 44 and 33, so a ring of 37 by
        // 16. One beyond the screen gives a negative extent and no ring.
        if (x1 - x0 > 2 * kLineWidth && y1 - y0 > 2 * kLineWidth) {
            ring = Rect{{x0, y0}, {x1 - x0, y1 - y0}};
        }
    }
    // An empty placed_ matches the area hidden by the constructor, so a first call without a
    // control changes nothing.
    if (ring == placed_) {
        return;
    }
    placed_ = ring;
    gtk_widget_set_visible(area_, ring ? TRUE : FALSE);
    if (!ring) {
        return;
    }
    gtk_fixed_move(GTK_FIXED(screen_), area_, ring->minX(), ring->minY());
    gtk_widget_set_size_request(area_, static_cast<int>(ring->width()),
                                static_cast<int>(ring->height()));
    gtk_widget_queue_draw(area_);
}

void GtkFocusRing::onDraw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer) {
    // A stroke straddles its path, so the path runs half a line inside the area; otherwise the
    // outer half would be cut off.
    const double inset = kLineWidth / 2;
    const double w = width - kLineWidth;
    const double h = height - kLineWidth;
    const double radius = std::min({5.0, w / 2, h / 2});
    cairo_new_sub_path(cr);
    // cairo_arc joins each arc to the previous one with a straight line, which makes the sides.
    cairo_arc(cr, inset + w - radius, inset + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, inset + w - radius, inset + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, inset + radius, inset + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, inset + radius, inset + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_line_width(cr, kLineWidth);
    // A blue that shows on the light bars and on the player's dark ones alike.
    cairo_set_source_rgba(cr, 0.11, 0.45, 0.93, 0.95);
    cairo_stroke(cr);
}

}  // namespace vellora::platform
