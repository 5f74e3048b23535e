#include "platform/ui/gtk/GtkInputSurface.h"

#include <exception>
#include <utility>

#include "platform/foundation/Log.h"

namespace vellora::platform {
namespace {

struct SurfaceInstance {
    GtkWidget parent;
    GtkInputSurface* owner;  // null once the surface has gone
};

struct SurfaceClass {
    GtkWidgetClass parent;
};

gboolean surfaceContains(GtkWidget* widget, double x, double y) {
    const auto* surface = reinterpret_cast<SurfaceInstance*>(widget)->owner;
    if (surface == nullptr || x < 0 || y < 0 || x >= gtk_widget_get_width(widget) ||
        y >= gtk_widget_get_height(widget)) {
        return FALSE;
    }
    // GTK asks from inside its event handling; nothing may escape into GTK. A model
    // that cannot answer keeps the point: a press must not fall through to the page.
    try {
        return surface->takes(Point{x, y}) ? TRUE : FALSE;
    } catch (const std::exception& e) {
        Log::format("GtkPresenter: hit-testing failed: {}", e.what());
    } catch (...) {
        Log::format("GtkPresenter: hit-testing failed");
    }
    return TRUE;
}

void initSurfaceClass(gpointer klass, gpointer) {
    GTK_WIDGET_CLASS(klass)->contains = surfaceContains;
}

GType surfaceType() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_WIDGET, "VelloraInputSurface", sizeof(SurfaceClass), initSurfaceClass,
        sizeof(SurfaceInstance), nullptr, GTypeFlags{});
    return type;
}

}  // namespace

GtkInputSurface::GtkInputSurface(TakesPoint takesPoint) : takesPoint_(std::move(takesPoint)) {
    widget_ = GTK_WIDGET(g_object_ref_sink(g_object_new(surfaceType(), nullptr)));
    reinterpret_cast<SurfaceInstance*>(widget_)->owner = this;
    // Keys typed on a native screen come here, not to a web view below it.
    gtk_widget_set_focusable(widget_, TRUE);
}

GtkInputSurface::~GtkInputSurface() {
    reinterpret_cast<SurfaceInstance*>(widget_)->owner = nullptr;
    if (GtkWidget* parent = gtk_widget_get_parent(widget_)) {
        if (GTK_IS_FIXED(parent)) {
            gtk_fixed_remove(GTK_FIXED(parent), widget_);
        } else {
            gtk_widget_unparent(widget_);
        }
    }
    g_object_unref(widget_);
}

void GtkInputSurface::setScreenSize(int width, int height) {
    gtk_widget_set_size_request(widget_, width, height);
}

bool GtkInputSurface::takes(Point point) const {
    return !takesPoint_ || takesPoint_(point);
}

}  // namespace vellora::platform
