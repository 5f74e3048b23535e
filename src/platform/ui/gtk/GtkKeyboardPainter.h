#pragma once

#include <cairo.h>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

class KeyboardView;

// The simulated keyboard's face: a plain grid of keys in the keyboard's appearance, with
// the form accessory bar above it when shown. Platform internal.
class GtkKeyboardPainter {
  public:
    // The cairo origin is the view's top-left corner; frame is its presented frame.
    static void paint(cairo_t* cr, const KeyboardView& view, Rect frame);
};

}  // namespace vellora::platform
