#include "platform/ui/gtk/GtkViewPainter.h"

#include <cmath>
#include <map>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TiledLayerView.h"
#include "platform/ui/View.h"
#include "platform/ui/gtk/GtkControlPainter.h"

namespace vellora::platform {
namespace {

// Decoded once per file for the life of the program: image views show a few small
// fixed images (the launch image), redrawn on every frame of a fade.
cairo_surface_t* imageSurface(const std::string& path) {
    static std::map<std::string, cairo_surface_t*> surfaces;
    const auto it = surfaces.find(path);
    if (it != surfaces.end()) {
        return it->second;
    }
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        surface = nullptr;
    }
    surfaces.emplace(path, surface);
    return surface;
}

// An image in memory (page thumbnails), drawn straight from its pixels.
void paintMemoryImage(cairo_t* cr, const Image& image, Rect frame) {
    // cairo only reads the pixels of a source surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(image.data()), CAIRO_FORMAT_RGB24, image.pixelWidth(),
        image.pixelHeight(), image.stride());
    cairo_save(cr);
    cairo_scale(cr, frame.width() / image.pixelWidth(), frame.height() / image.pixelHeight());
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

void paintImage(cairo_t* cr, const ImageView& view, Rect frame) {
    if (const auto& image = view.image()) {
        paintMemoryImage(cr, *image, frame);
        return;
    }
    cairo_surface_t* surface = imageSurface(view.imagePath().string());
    if (surface == nullptr) {
        return;
    }
    const double width = cairo_image_surface_get_width(surface);
    const double height = cairo_image_surface_get_height(surface);
    if (width <= 0 || height <= 0) {
        return;
    }
    cairo_save(cr);
    cairo_scale(cr, frame.width() / width, frame.height() / height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Asks for the tiles that the clip leaves visible at the resolution drawn now, then
// paints those the view holds: coarser levels first, the current level over them.
void paintTiles(cairo_t* cr, TiledLayerView& view) {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    double dx = 1;
    double dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    double sx = 1;
    double sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
    const double pixelsPerPoint = std::hypot(dx, dy) * sx;
    view.updateVisibleTiles(Rect{{x0, y0}, {x1 - x0, y1 - y0}}, pixelsPerPoint);
    for (const auto& tile : view.tilesToPaint()) {
        cairo_save(cr);
        cairo_translate(cr, tile.rect.minX(), tile.rect.minY());
        // Clips of neighbouring tiles share an edge that may fall inside a pixel; cut
        // sharply, each such pixel goes to one tile, so no seam of the view beneath shows.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_rectangle(cr, 0, 0, tile.rect.width(), tile.rect.height());
        cairo_clip(cr);
        // Each tile's edge pixels reach to its edge: resampled into the zoom they must
        // not fade into the gap to the next tile.
        const Image& image = *tile.image;
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(image.data()), CAIRO_FORMAT_RGB24, image.pixelWidth(),
            image.pixelHeight(), image.stride());
        cairo_scale(cr, 1 / image.scale(), 1 / image.scale());
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_surface_destroy(surface);
        cairo_restore(cr);
    }
}

struct Walk {
    cairo_t* cr;
    double now;
    std::size_t layer;
    const GtkViewPainter::IsNative& isNative;
    std::size_t current = 0;

    // False once the walk has passed the layer: nothing later belongs to it.
    bool paintView(View& view) {
        if (view.isHidden()) {
            return true;
        }
        if (current > layer) {
            return false;
        }
        const Rect frame = GtkViewPainter::presentedFrame(view, now);
        const double alpha = GtkViewPainter::presentedAlpha(view, now);
        cairo_save(cr);
        if (current == layer) {
            GtkControlPainter::paintOverhang(cr, view, frame, alpha);
        }
        cairo_translate(cr, frame.minX(), frame.minY());
        if (view.clipsToBounds()) {
            cairo_rectangle(cr, 0, 0, frame.width(), frame.height());
            cairo_clip(cr);
        }
        const bool grouped = alpha < 1;
        if (grouped) {
            cairo_push_group(cr);
        }
        // A scaled view (zoomed content) draws its bounds into its frame.
        const Rect bounds = view.bounds();
        if (bounds.width() > 0 && bounds.height() > 0 &&
            (frame.width() != bounds.width() || frame.height() != bounds.height())) {
            cairo_scale(cr, frame.width() / bounds.width(), frame.height() / bounds.height());
        }
        const Rect local{{0, 0}, bounds.size};
        if (current == layer) {
            // The background covers the view alone: a view that does not clip its
            // subviews (a bar with a box above it) must not colour what lies around it.
            if (const auto color = view.backgroundColor(); color && color->alpha > 0) {
                cairo_set_source_rgba(cr, color->red, color->green, color->blue, color->alpha);
                if (view.clipsToBounds()) {
                    cairo_paint(cr);
                } else {
                    const Size area = local.isEmpty() ? frame.size : local.size;
                    cairo_rectangle(cr, 0, 0, area.width, area.height);
                    cairo_fill(cr);
                }
            }
            if (const auto* image = dynamic_cast<const ImageView*>(&view)) {
                paintImage(cr, *image, local);
            } else if (auto* tiled = dynamic_cast<TiledLayerView*>(&view)) {
                paintTiles(cr, *tiled);
            }
            GtkControlPainter::paintContent(cr, view, frame);
        }
        if (isNative(view)) {
            ++current;
        }
        const auto* scroll = dynamic_cast<const ScrollView*>(&view);
        const Point origin = scroll ? scroll->presentedContentOffset(now) : view.bounds().origin;
        cairo_translate(cr, -origin.x, -origin.y);
        bool more = true;
        for (const auto& subview : view.subviews()) {
            if (!paintView(*subview)) {
                more = false;
                break;
            }
        }
        if (grouped) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
        }
        cairo_restore(cr);
        return more;
    }
};

}  // namespace

void GtkViewPainter::paint(cairo_t* cr, View& root, double now, std::size_t layer,
                           const IsNative& isNative) {
    Walk walk{cr, now, layer, isNative};
    walk.paintView(root);
}

Rect GtkViewPainter::presentedFrame(const View& view, double now) {
    if (const auto* animation = view.activeAnimation(AnimatedProperty::Frame)) {
        return animation->frameAt(now);
    }
    return view.frame();
}

double GtkViewPainter::presentedAlpha(const View& view, double now) {
    if (const auto* animation = view.activeAnimation(AnimatedProperty::Alpha)) {
        return animation->alphaAt(now);
    }
    return view.alpha();
}

}  // namespace vellora::platform
