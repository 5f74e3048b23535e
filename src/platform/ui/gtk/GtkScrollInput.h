#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace vellora::platform {

class Window;

// Pointer, wheel and touchpad input for the scroll views of a mirrored window: a drag
// pans (the innermost scroll view first, what its limits leave going to the ones around
// it; paging views snap when it ends), the wheel and touchpad scroll, and ctrl+wheel or
// a touchpad pinch zooms about the pointer. Touches for gesture recognisers are sent by
// the mirror as before; a drag only pans once it has moved beyond a tap's slop.
// Platform internal: the mirror attaches it to its screen widget, which owns it.
class GtkScrollInput {
  public:
    static void attach(GtkWidget* screen, std::weak_ptr<Window> window);
};

}  // namespace vellora::platform
