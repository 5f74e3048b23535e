#pragma once

#include <cstdint>
#include <functional>

// Only the platform layer includes this header: it names a GTK type.
typedef struct _GtkWidget GtkWidget;

namespace vellora::platform {

class View;

// Where views backed by a toolkit widget (web views, video) hand their widget to the
// presenter, which embeds it at the view's model frame, in model order, without knowing
// what it is. A provider answers null for views that are not its own. The provider keeps
// its widget alive as long as the view; the presenter only parents it, and forgets it
// when the view leaves the window or the widget is taken out of its parent.
// Main thread only.
class GtkNativeWidgets {
  public:
    using Provider = std::function<GtkWidget*(View&)>;
    using ProviderId = std::uint64_t;

    static ProviderId registerProvider(Provider provider);
    static void unregisterProvider(ProviderId id);

    // The first widget a provider gives for the view, or null.
    static GtkWidget* widgetFor(View& view);

    // Object data on a widget: a GdkTexture of what the widget's content has just rendered
    // at its size; a screenshot of the window draws it over the widget.
    static constexpr const char* kPaintedPictureKey = "vellora-painted-picture";
};

}  // namespace vellora::platform
