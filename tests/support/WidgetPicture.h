/*
 * Renders a widget once, in the constructor, into a cairo image held in memory; later changes to
 * the widget don't show in it. The path runs from a paintable through a snapshot to a render node,
 * which is drawn on the surface. The checks build on each other: any() calls at(), which splits
 * the value from pixel(). The write methods save the same surface as PNG.
 */
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>

namespace vellora::test {

struct Rgb {
    int red;
    int green;
    int blue;
};

// A picture of a widget as GTK draws it now (its tree, embedded widgets included),
// for tests that check what reaches the screen.
class WidgetPicture {
  public:
    explicit WidgetPicture(GtkWidget* widget) {
        // The size comes from the widget's current allocation, so it must have been laid out
        // before; otherwise the picture is 0 by 0.
        const int width = gtk_widget_get_width(widget);
        const int height = gtk_widget_get_height(widget);
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, width, height);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface_);
        // A widget that draws nothing gives no node, and the picture then stays black, as a new
        // RGB24 surface starts zeroed.
        if (node) {
            gsk_render_node_draw(node, cr);
            gsk_render_node_unref(node);
        }
        cairo_destroy(cr);
        // Pending drawing has to reach the memory before pixel() reads it directly.
        cairo_surface_flush(surface_);
        g_object_unref(paintable);
    }
    ~WidgetPicture() { cairo_surface_destroy(surface_); }
    // The surface has a single owner; a copy would destroy it a second time.
    WidgetPicture(const WidgetPicture&) = delete;
    WidgetPicture& operator=(const WidgetPicture&) = delete;

    // The pixel as 0xRRGGBB.
    std::uint32_t pixel(int x, int y) const {
        // Rows are a stride apart, which may be more than width * 4 bytes. The coordinates aren't
        // checked, so they must lie inside the picture.
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) +
            static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
        std::uint32_t value = 0;
        std::memcpy(&value, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
        // RGB24 keeps each pixel in a native 32-bit word whose top byte is unused, so it is masked
        // off.
        return value & 0xFFFFFF;
    }
    Rgb at(int x, int y) const {
        const std::uint32_t value = pixel(x, y);
        // For example, 0x336699 becomes red 51, green 102, blue 153.
        return Rgb{static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                   static_cast<int>(value & 0xff)};
    }
    // Whether some pixel of the rectangle [x0, x1) × [y0, y1) passes the test.
    bool any(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) const {
        // Goes row by row and stops at the first match; an empty rectangle gives false.
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (test(at(x, y))) {
                    return true;
                }
            }
        }
        return false;
    }
    bool write(const std::filesystem::path& path) const {
        return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }
    // Written smaller, e.g. pictures for the documentation.
    bool writeScaled(const std::filesystem::path& path, double scale) const {
        // Fractions are cut off: a width of 101 at scale 0.5 gives 50.
        const int width = static_cast<int>(cairo_image_surface_get_width(surface_) * scale);
        const int height = static_cast<int>(cairo_image_surface_get_height(surface_) * scale);
        cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(small);
        // The scale must be set before the source, since cairo fixes the source's placement by the
        // transformation in force at that moment.
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, surface_, 0, 0);
        // The filter belongs to the current source pattern, so it can only be set once the source
        // is in place.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_destroy(cr);
        const bool written =
            cairo_surface_write_to_png(small, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(small);
        return written;
    }

  private:
    cairo_surface_t* surface_;
};

}  // namespace vellora::test
