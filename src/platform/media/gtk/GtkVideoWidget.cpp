#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/media/VideoView.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"

namespace vellora::platform {
namespace {

// The video's face in the window: the newest picture, fitted into the area the picture
// widget gives it, keeping its aspect ratio. A new picture only asks for a redraw, never
// a new layout. Each drawing tells the view the area's size in pixels, so the player
// sends pictures that need no scaling here: a picture that fits the area within a pixel
// or two is drawn one to one, on whole pixels.
//
// Under GTK's software renderer a texture is converted, every pixel through floating
// point, each time it is drawn; there the frame's own pixels are drawn through cairo
// instead, which copies them as they are. Other renderers take the texture.
struct VideoPaintable {
    GObject parent;
    std::shared_ptr<const VideoFrame>* frame;  // owned; null before the first picture
    GdkTexture* texture;                       // owned; made from the frame when asked
    cairo_surface_t* surface;                  // owned; made from the frame when asked
    GtkWidget* widget;                         // weak: the picture widget showing this
    std::function<void(int, int)>* onArea;
    int areaWidth;
    int areaHeight;
};

struct VideoPaintableClass {
    GObjectClass parent;
};

GType videoPaintableType();

VideoPaintable* asVideoPaintable(gpointer object) {
    return reinterpret_cast<VideoPaintable*>(
        G_TYPE_CHECK_INSTANCE_CAST(object, videoPaintableType(), VideoPaintable));
}

// A picture wraps the frame's own pixels: the frame lives until the texture lets go.
GdkTexture* textureOf(const std::shared_ptr<const VideoFrame>& frame) {
    auto* holder = new std::shared_ptr<const VideoFrame>(frame);
    GBytes* bytes = g_bytes_new_with_free_func(
        frame->data, static_cast<gsize>(frame->stride) * static_cast<gsize>(frame->height),
        [](gpointer data) { delete static_cast<std::shared_ptr<const VideoFrame>*>(data); },
        holder);
    // Opaque pixels read the same either way; premultiplied is what the renderer draws
    // from, so no pass converts them.
    GdkTexture* texture =
        gdk_memory_texture_new(frame->width, frame->height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED,
                               bytes, static_cast<gsize>(frame->stride));
    g_bytes_unref(bytes);
    return texture;
}

// The frame's pixels as a cairo surface, without a copy: the frame lives until the
// surface lets go. The fourth byte is ignored: the pictures are opaque.
cairo_surface_t* surfaceOf(const std::shared_ptr<const VideoFrame>& frame) {
    static cairo_user_data_key_t key;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(frame->data), CAIRO_FORMAT_RGB24, frame->width, frame->height,
        frame->stride);
    cairo_surface_set_user_data(
        surface, &key, new std::shared_ptr<const VideoFrame>(frame),
        [](void* data) { delete static_cast<std::shared_ptr<const VideoFrame>*>(data); });
    return surface;
}

bool drawnBySoftware(GtkWidget* widget) {
    GtkNative* native = widget != nullptr ? gtk_widget_get_native(widget) : nullptr;
    GskRenderer* renderer = native != nullptr ? gtk_native_get_renderer(native) : nullptr;
    return renderer != nullptr && GSK_IS_CAIRO_RENDERER(renderer);
}

void snapshotVideo(GdkPaintable* paintable, GdkSnapshot* gdkSnapshot, double width, double height) {
    auto* self = asVideoPaintable(paintable);
    const double scale = self->widget != nullptr ? gtk_widget_get_scale_factor(self->widget) : 1;
    const double areaWidth = std::round(width * scale);
    const double areaHeight = std::round(height * scale);
    const int areaW = static_cast<int>(areaWidth);
    const int areaH = static_cast<int>(areaHeight);
    if ((areaW != self->areaWidth || areaH != self->areaHeight) && self->onArea != nullptr &&
        *self->onArea) {
        self->areaWidth = areaW;
        self->areaHeight = areaH;
        (*self->onArea)(areaW, areaH);
    }
    if (self->frame == nullptr || areaW <= 0 || areaH <= 0) {
        return;
    }
    const auto& frame = *self->frame;
    const double pictureWidth = frame->width;
    const double pictureHeight = frame->height;
    double fit = std::min(areaWidth / pictureWidth, areaHeight / pictureHeight);
    if (fit >= 1 && std::min(areaWidth - pictureWidth, areaHeight - pictureHeight) < 2) {
        fit = 1;  // the player's own size for this area: no scaling at all
    }
    const double shownWidth = std::round(pictureWidth * fit);
    const double shownHeight = std::round(pictureHeight * fit);
    graphene_rect_t bounds;
    graphene_rect_init(
        &bounds, static_cast<float>(std::floor((areaWidth - shownWidth) / 2) / scale),
        static_cast<float>(std::floor((areaHeight - shownHeight) / 2) / scale),
        static_cast<float>(shownWidth / scale), static_cast<float>(shownHeight / scale));
    auto* snapshot = GTK_SNAPSHOT(gdkSnapshot);
    if (drawnBySoftware(self->widget)) {
        if (self->surface == nullptr) {
            self->surface = surfaceOf(frame);
        }
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
        // The drawing is recorded and played back when the window is drawn. A surface that
        // goes away while a recording still shows it is copied first, every pixel, so the
        // recording keeps the frame's surface as long as it lives.
        static cairo_user_data_key_t shown;
        cairo_surface_set_user_data(
            cairo_get_target(cr), &shown, cairo_surface_reference(self->surface),
            [](void* surface) { cairo_surface_destroy(static_cast<cairo_surface_t*>(surface)); });
        cairo_translate(cr, bounds.origin.x, bounds.origin.y);
        cairo_scale(cr, bounds.size.width / pictureWidth, bounds.size.height / pictureHeight);
        cairo_set_source_surface(cr, self->surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        return;
    }
    if (self->texture == nullptr) {
        self->texture = textureOf(frame);
    }
    gtk_snapshot_append_texture(snapshot, self->texture, &bounds);
}

GdkPaintable* currentVideoImage(GdkPaintable* paintable) {
    auto* self = asVideoPaintable(paintable);
    if (self->frame == nullptr) {
        return gdk_paintable_new_empty(0, 0);
    }
    if (self->texture == nullptr) {
        self->texture = textureOf(*self->frame);
    }
    return GDK_PAINTABLE(g_object_ref(self->texture));
}

void initVideoPaintable(gpointer iface, gpointer) {
    auto* paintable = static_cast<GdkPaintableInterface*>(iface);
    paintable->snapshot = snapshotVideo;
    paintable->get_current_image = currentVideoImage;
}

void finalizeVideoPaintable(GObject* object) {
    auto* self = asVideoPaintable(object);
    g_clear_object(&self->texture);
    g_clear_pointer(&self->surface, cairo_surface_destroy);
    delete self->frame;
    if (self->widget != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(self->widget),
                                     reinterpret_cast<gpointer*>(&self->widget));
    }
    delete self->onArea;
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void initVideoPaintableClass(gpointer klass, gpointer) {
    G_OBJECT_CLASS(klass)->finalize = finalizeVideoPaintable;
}

GType videoPaintableType() {
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(
            G_TYPE_OBJECT, "VelloraVideoPaintable", sizeof(VideoPaintableClass),
            initVideoPaintableClass, sizeof(VideoPaintable), nullptr, GTypeFlags{});
        const GInterfaceInfo paintable{initVideoPaintable, nullptr, nullptr};
        g_type_add_interface_static(registered, GDK_TYPE_PAINTABLE, &paintable);
        return registered;
    }();
    return type;
}

VideoPaintable* newVideoPaintable(GtkWidget* widget, std::function<void(int, int)> onArea) {
    auto* self = asVideoPaintable(g_object_new(videoPaintableType(), nullptr));
    self->widget = widget;
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&self->widget));
    self->onArea = new std::function<void(int, int)>(std::move(onArea));
    return self;
}

void showFrame(VideoPaintable* paintable, const std::shared_ptr<const VideoFrame>& frame) {
    const bool hadOne = paintable->frame != nullptr;
    g_clear_object(&paintable->texture);
    g_clear_pointer(&paintable->surface, cairo_surface_destroy);
    delete paintable->frame;
    paintable->frame =
        frame && frame->data != nullptr ? new std::shared_ptr<const VideoFrame>(frame) : nullptr;
    if (paintable->frame != nullptr || hadOne) {
        gdk_paintable_invalidate_contents(GDK_PAINTABLE(paintable));
    }
}

GtkWidget* videoWidgetFor(VideoView& view) {
    auto& holder = view.nativeWidgetHolder();
    if (!holder) {
        GtkWidget* picture = gtk_picture_new();
        g_object_ref_sink(picture);
        gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
        // The paintable fits the video itself, on whole pixels.
        gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_FILL);
        gtk_widget_set_can_target(picture, FALSE);
        // The view outlives its widget (it holds it), so the paintable may call it.
        VideoPaintable* paintable = newVideoPaintable(
            picture, [&view](int width, int height) { view.setDisplayArea(width, height); });
        gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(paintable));
        holder = std::shared_ptr<void>(picture, [paintable](void* widget) {
            // The view is going: its paintable must no longer reach it.
            *paintable->onArea = nullptr;
            g_object_unref(paintable);
            g_object_unref(widget);
        });
        view.setFrameListener([paintable](const std::shared_ptr<const VideoFrame>& frame) {
            showFrame(paintable, frame);
        });
    }
    return static_cast<GtkWidget*>(holder.get());
}

}  // namespace

void offerVideoWidgetsToThePresenter() {
    static const GtkNativeWidgets::ProviderId provider =
        GtkNativeWidgets::registerProvider([](View& view) -> GtkWidget* {
            auto* video = dynamic_cast<VideoView*>(&view);
            return video != nullptr ? videoWidgetFor(*video) : nullptr;
        });
    (void)provider;
}

}  // namespace vellora::platform
