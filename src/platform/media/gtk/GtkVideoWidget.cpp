#include <gtk/gtk.h>

#include "platform/media/VideoView.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"

namespace vellora::platform {
namespace {

// A picture wraps the frame's own pixels: the frame lives until the texture lets go.
GdkTexture* textureOf(const std::shared_ptr<const VideoFrame>& frame) {
    auto* holder = new std::shared_ptr<const VideoFrame>(frame);
    GBytes* bytes = g_bytes_new_with_free_func(
        frame->data, static_cast<gsize>(frame->stride) * static_cast<gsize>(frame->height),
        [](gpointer data) { delete static_cast<std::shared_ptr<const VideoFrame>*>(data); },
        holder);
    GdkTexture* texture = gdk_memory_texture_new(frame->width, frame->height, GDK_MEMORY_B8G8R8A8,
                                                 bytes, static_cast<gsize>(frame->stride));
    g_bytes_unref(bytes);
    return texture;
}

GtkWidget* videoWidgetFor(VideoView& view) {
    auto& holder = view.nativeWidgetHolder();
    if (!holder) {
        GtkWidget* picture = gtk_picture_new();
        g_object_ref_sink(picture);
        gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
        gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_CONTAIN);
        gtk_widget_set_can_target(picture, FALSE);
        holder = std::shared_ptr<void>(picture, [](void* widget) { g_object_unref(widget); });
        view.setFrameListener([picture](const std::shared_ptr<const VideoFrame>& frame) {
            if (!frame || frame->data == nullptr) {
                gtk_picture_set_paintable(GTK_PICTURE(picture), nullptr);
                return;
            }
            GdkTexture* texture = textureOf(frame);
            gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(texture));
            g_object_unref(texture);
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
