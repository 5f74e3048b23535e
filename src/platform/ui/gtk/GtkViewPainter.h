#pragma once

#include <cairo.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

class View;

// Paints a view tree with cairo, back to front: backgrounds with their views' alpha,
// each view clipped to its bounds, hidden views and their subviews left out, animations
// drawn where they are at the given time. Views drawn by a toolkit widget split the
// painting into layers, so a painted view in front of a widget lies above it: layer k
// holds what comes after the k-th such view (among shown views, in model order) and
// before the next. Platform internal.
class GtkViewPainter {
  public:
    using IsNative = std::function<bool(const View&)>;

    // Paints the root view at its frame (the cairo origin is the root's superview's
    // bounds origin: for a window, the screen).
    static void paint(cairo_t* cr, View& root, double now, std::size_t layer,
                      const IsNative& isNative);

    // A part of a layer that is drawn, and can be kept, on its own, so a change repaints
    // only the part it touches: a view with everything it holds, or a view alone (its
    // background and face) when toolkit widgets lie among its subviews. Views that paint
    // nothing give no piece, so a layer covers only what it paints.
    struct Piece {
        std::shared_ptr<View> view;  // null: the whole layer, over the screen
        bool alone = false;
        // Screen coordinates. Covers all the piece paints; on whole points unless fill.
        Rect bounds;
        // Set when all the piece paints is this colour over its bounds.
        std::optional<Color> fill;
    };

    // The layer's pieces, back to front. A layer whose views are faded across pieces
    // (a group under a view's alpha) comes whole, as one piece.
    static std::vector<Piece> pieces(View& root, double now, std::size_t layer,
                                     const IsNative& isNative, Rect screen);
    // Paints one piece, as paint() paints it within the layer.
    static void paintPiece(cairo_t* cr, View& root, double now, std::size_t layer,
                           const IsNative& isNative, const Piece& piece);

    // Where a view shows at a time on AnimationClock::now(): its animation in progress,
    // else its model value.
    static Rect presentedFrame(const View& view, double now);
    static double presentedAlpha(const View& view, double now);
};

}  // namespace vellora::platform
