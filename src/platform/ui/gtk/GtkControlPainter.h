#pragma once

#include <cairo.h>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

class View;

// The faces of the model's controls: labels, buttons, segmented controls, toolbar
// hairlines. GtkViewPainter calls it for every view it paints. Platform internal.
class GtkControlPainter {
  public:
    // Inside the view's clip, over its background; the cairo origin is the view's
    // top-left corner and frame its presented frame.
    static void paintContent(cairo_t* cr, const View& view, Rect frame);
    // Outside the view's clip, in its superview's bounds coordinates (a toolbar's
    // hairline lies just beyond the bar).
    static void paintOverhang(cairo_t* cr, const View& view, Rect frame, double alpha);

    // Whether paintContent or paintOverhang paints anything for the view.
    static bool paintsContent(const View& view);
    static bool paintsOverhang(const View& view);
};

}  // namespace vellora::platform
