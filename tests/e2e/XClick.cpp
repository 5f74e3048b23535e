// Apart from the tests: the X headers' macros (None, Status, ...) clash with our names.
#include "XClick.h"

#include <gdk/x11/gdkx.h>

#include <cstdlib>
#include <string>

namespace vellora::test {

// True means xdotool exited with 0, not that the widget handled the click.
bool clickThroughX(GtkWidget* widget, double x, double y) {
    GtkNative* native = gtk_widget_get_native(widget);
    // On another backend, such as Wayland, the surface has no X window id to aim at.
    if (native == nullptr || !GDK_IS_X11_SURFACE(gtk_native_get_surface(native))) {
        return false;
    }
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t out;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out)) {
        return false;
    }
    double dx = 0;
    double dy = 0;
    // The point is relative to the native widget, whose origin can lie inside the surface, for
    // instance past a shadow. With out.x 20.6 and dx 12, the pointer goes to 32, because the cast
    // drops the fraction.
    gtk_native_get_surface_transform(native, &dx, &dy);
    const unsigned long window = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
    const std::string command = "xdotool mousemove --sync --window " + std::to_string(window) +
                                " " + std::to_string(static_cast<int>(out.x + dx)) + " " +
                                std::to_string(static_cast<int>(out.y + dy)) + " click 1";
    return std::system(command.c_str()) == 0;
}

}  // namespace vellora::test
