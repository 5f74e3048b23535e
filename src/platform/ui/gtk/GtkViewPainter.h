#pragma once

#include <cairo.h>

#include <cstddef>
#include <functional>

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

    // Where a view shows at a time on AnimationClock::now(): its animation in progress,
    // else its model value.
    static Rect presentedFrame(const View& view, double now);
    static double presentedAlpha(const View& view, double now);
};

}  // namespace vellora::platform
