#pragma once

#include <gtk/gtk.h>

namespace vellora::platform {

// Once the window is realised on an X11 display whose window manager cannot report
// drawn frames (none runs, as under Xvfb or in a kiosk), turns off GTK's frame sync for
// it: there is nothing to sync with, and GTK would look for the window manager with a
// round trip to the X server on every frame. Does nothing on other displays. Kept apart:
// X11's headers define macros that clash with the UI model's names.
void spareX11FrameSyncWithoutCompositor(GtkWidget* window);

}  // namespace vellora::platform
