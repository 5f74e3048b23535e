#include "platform/ui/gtk/GtkX11FrameSync.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace vellora::platform {
namespace {

#ifdef GDK_WINDOWING_X11
void onRealize(GtkWidget* window, gpointer) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
        return;
    }
    GdkX11Screen* screen = gdk_x11_display_get_screen(gdk_surface_get_display(surface));
    // A window manager that starts later finds frame sync off for this window: GTK
    // cannot turn it on again. Desktops start theirs before any application.
    if (gdk_x11_screen_supports_net_wm_hint(screen, "_NET_WM_FRAME_DRAWN") == FALSE) {
        gdk_x11_surface_set_frame_sync_enabled(surface, FALSE);
    }
}
#endif

}  // namespace

void spareX11FrameSyncWithoutCompositor([[maybe_unused]] GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    g_signal_connect_after(window, "realize", G_CALLBACK(onRealize), nullptr);
#endif
}

}  // namespace vellora::platform
