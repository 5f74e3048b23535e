#include "platform/ui/gtk/GtkViewPainter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

using NativeCounts = std::unordered_map<const View*, std::size_t>;

// Shown views drawn by a toolkit widget, in the view's tree; each shown view's count goes
// into counts when given.
std::size_t shownNatives(const View& view, const GtkViewPainter::IsNative& isNative,
                         NativeCounts* counts = nullptr) {
    if (view.isHidden()) {
        return 0;
    }
    std::size_t count = isNative(view) ? 1 : 0;
    for (const auto& subview : view.subviews()) {
        count += shownNatives(*subview, isNative, counts);
    }
    if (counts != nullptr) {
        (*counts)[&view] = count;
    }
    return count;
}

struct Walk {
    cairo_t* cr;
    double now;
    std::size_t layer;
    const GtkViewPainter::IsNative& isNative;
    std::size_t current = 0;
    // Set: only this piece is painted; path holds its view and the view's superviews.
    const GtkViewPainter::Piece* piece = nullptr;
    std::unordered_set<const View*> path{};
    bool inside = false;

    // False once the walk has passed the layer (or the piece): nothing later belongs to it.
    bool paintView(View& view) {
        if (view.isHidden()) {
            return true;
        }
        if (current > layer) {
            return false;
        }
        if (piece != nullptr && !inside && path.count(&view) == 0) {
            // Another piece's views: only their widgets count, for the layers they split.
            current += shownNatives(view, isNative);
            return true;
        }
        const bool entering = piece != nullptr && piece->view.get() == &view;
        inside = inside || entering;
        const bool paints = current == layer && (piece == nullptr || inside);
        const Rect frame = GtkViewPainter::presentedFrame(view, now);
        const double alpha = GtkViewPainter::presentedAlpha(view, now);
        cairo_save(cr);
        if (paints) {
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
        if (paints) {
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
        if (entering && piece->alone) {
            inside = false;  // the subviews are pieces of their own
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
        if (entering) {
            inside = false;
            return false;
        }
        return more;
    }
};

// Grown by the margin on every side and out to whole points.
Rect outward(Rect r, double margin) {
    const double x0 = std::floor(r.minX() - margin);
    const double y0 = std::floor(r.minY() - margin);
    return Rect{{x0, y0}, {std::ceil(r.maxX() + margin) - x0, std::ceil(r.maxY() + margin) - y0}};
}

// What a piece's bounds leave around its views: a toolbar's hairline lies a point
// beyond the bar, a label's shadow a little beyond its box.
constexpr double kPieceMargin = 4;

// Where a view's coordinates land on the screen: screen = origin + scale * point.
struct Placement {
    double x = 0;
    double y = 0;
    double scaleX = 1;
    double scaleY = 1;

    Rect map(Rect r) const {
        return Rect{{x + scaleX * r.minX(), y + scaleY * r.minY()},
                    {scaleX * r.width(), scaleY * r.height()}};
    }

    // The placement of the view's subviews, as the painter moves and scales for them.
    Placement within(const View& view, Rect frame, double now) const {
        double kx = 1;
        double ky = 1;
        const Rect bounds = view.bounds();
        if (bounds.width() > 0 && bounds.height() > 0 &&
            (frame.width() != bounds.width() || frame.height() != bounds.height())) {
            kx = frame.width() / bounds.width();
            ky = frame.height() / bounds.height();
        }
        const auto* scroll = dynamic_cast<const ScrollView*>(&view);
        const Point origin = scroll ? scroll->presentedContentOffset(now) : bounds.origin;
        Placement inner;
        inner.scaleX = scaleX * kx;
        inner.scaleY = scaleY * ky;
        inner.x = x + scaleX * frame.minX() - inner.scaleX * origin.x;
        inner.y = y + scaleY * frame.minY() - inner.scaleY * origin.y;
        return inner;
    }
};

bool hasBackground(const View& view) {
    const auto color = view.backgroundColor();
    return color && color->alpha > 0;
}

bool paintsFace(const View& view) {
    return dynamic_cast<const ImageView*>(&view) != nullptr ||
           dynamic_cast<const TiledLayerView*>(&view) != nullptr ||
           GtkControlPainter::paintsContent(view) || GtkControlPainter::paintsOverhang(view);
}

bool paintsItself(const View& view) {
    return hasBackground(view) || paintsFace(view);
}

bool paintsAnything(const View& view) {
    if (view.isHidden()) {
        return false;
    }
    if (paintsItself(view)) {
        return true;
    }
    const auto& subviews = view.subviews();
    return std::any_of(subviews.begin(), subviews.end(),
                       [](const auto& subview) { return paintsAnything(*subview); });
}

std::size_t shownSubviews(const View& view) {
    const auto& subviews = view.subviews();
    return static_cast<std::size_t>(
        std::count_if(subviews.begin(), subviews.end(),
                      [](const auto& subview) { return !subview->isHidden(); }));
}

// A view with more subviews than this (a grid of thumbnails) is drawn as one piece: many
// small pieces cost more to draw than they save.
constexpr std::size_t kMostSubviewsSplit = 16;

struct PieceFinder {
    double now;
    std::size_t layer;
    const GtkViewPainter::IsNative& isNative;
    double largeArea;  // a quarter of the screen
    std::size_t current = 0;
    bool whole = false;
    std::vector<GtkViewPainter::Piece> found{};
    NativeCounts natives{};

    // The screen area the view's tree covers (a view that clips holds its subviews).
    Rect extent(const View& view, const Placement& place) const {
        if (view.isHidden()) {
            return Rect{};
        }
        const Rect frame = GtkViewPainter::presentedFrame(view, now);
        Rect area = place.map(frame);
        if (view.clipsToBounds()) {
            return area;
        }
        const Placement inner = place.within(view, frame, now);
        for (const auto& subview : view.subviews()) {
            area = area.united(extent(*subview, inner));
        }
        return area;
    }

    void add(View& view, bool alone, Rect area, Rect clip, double alpha) {
        GtkViewPainter::Piece piece;
        piece.view = view.shared_from_this();
        piece.alone = alone;
        if (!paintsFace(view) && (alone || shownSubviews(view) == 0)) {
            // A plain background: a rectangle of colour, drawn as it is.
            const Color color = *view.backgroundColor();
            piece.bounds = area.intersection(clip);
            piece.fill = Color{color.red, color.green, color.blue, color.alpha * alpha};
        } else {
            piece.bounds = outward(area, kPieceMargin).intersection(outward(clip, 0));
        }
        if (!piece.bounds.isEmpty()) {
            found.push_back(std::move(piece));
        }
    }

    bool visit(View& view, const Placement& place, Rect clip) {
        if (view.isHidden()) {
            return true;
        }
        if (current > layer) {
            return false;
        }
        const std::size_t within = natives[&view];
        if (within == 0 && current != layer) {
            return true;  // the whole tree lies in an earlier layer
        }
        const Rect frame = GtkViewPainter::presentedFrame(view, now);
        const double alpha = GtkViewPainter::presentedAlpha(view, now);
        const Rect area = place.map(frame);
        // Toolkit widgets split a view's tree. So does a large view of a few subviews, that
        // a change to one of them need not paint it all again, unless it fades them as one
        // group.
        const std::size_t subviews = shownSubviews(view);
        const bool split =
            within > 0 || (alpha >= 1 && subviews > 0 && subviews <= kMostSubviewsSplit &&
                           area.width() * area.height() >= largeArea);
        if (!split) {
            if (alpha > 0 && paintsAnything(view)) {
                add(view, false, extent(view, place), clip, alpha);
            }
            return true;
        }
        if (within > 0 && alpha < 1) {
            // Its subviews in this layer fade as one group, which pieces cannot show.
            whole = true;
        }
        if (current == layer && paintsItself(view)) {
            add(view, true, area, clip, alpha);
        }
        if (isNative(view)) {
            ++current;
        }
        const Rect inner = view.clipsToBounds() ? clip.intersection(area) : clip;
        const Placement placeWithin = place.within(view, frame, now);
        for (const auto& subview : view.subviews()) {
            if (!visit(*subview, placeWithin, inner)) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

void GtkViewPainter::paint(cairo_t* cr, View& root, double now, std::size_t layer,
                           const IsNative& isNative) {
    Walk walk{cr, now, layer, isNative};
    walk.paintView(root);
}

std::vector<GtkViewPainter::Piece> GtkViewPainter::pieces(View& root, double now, std::size_t layer,
                                                          const IsNative& isNative, Rect screen) {
    PieceFinder finder{now, layer, isNative, screen.width() * screen.height() / 4};
    shownNatives(root, isNative, &finder.natives);
    finder.visit(root, Placement{}, screen);
    if (finder.whole) {
        Piece piece;
        piece.bounds = screen;
        return {piece};
    }
    // What an opaque fill in front covers whole need not be drawn at all.
    auto& found = finder.found;
    std::vector<Piece> shown;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const bool covered = std::any_of(found.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                         found.end(), [&](const Piece& later) {
                                             return later.fill && later.fill->alpha >= 1 &&
                                                    later.bounds.covers(found[i].bounds);
                                         });
        if (!covered) {
            shown.push_back(std::move(found[i]));
        }
    }
    return shown;
}

void GtkViewPainter::paintPiece(cairo_t* cr, View& root, double now, std::size_t layer,
                                const IsNative& isNative, const Piece& piece) {
    Walk walk{cr, now, layer, isNative};
    if (piece.view) {
        walk.piece = &piece;
        for (const View* view = piece.view.get(); view != nullptr;) {
            walk.path.insert(view);
            const auto superview = view->superview();
            view = superview.get();
        }
    }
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
