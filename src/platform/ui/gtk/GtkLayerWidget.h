#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/gtk/GtkViewPainter.h"

namespace vellora::platform {

class View;

// One painted layer of a window's screen (GtkViewPainter's layer `index`) as a GTK
// widget: one render node per piece of the layer, each kept until a change touches its
// views. GTK then redraws only what changed (a slider's thumb, not the whole screen), and
// only where a piece paints: a picture shown between layers is not painted over by the
// layers above it where they are empty. Platform internal; GtkWindowMirror owns its
// layers.
class GtkLayerWidget {
  public:
    struct Source {
        std::function<std::shared_ptr<View>()> root;  // the window, or null
        GtkViewPainter::IsNative isNative;
        // While anything animates, where views stand changes without a word to us.
        std::function<bool()> animating;
        // Heard for each piece drawn anew.
        std::function<void(const GtkViewPainter::Piece&)> painted;
    };

    // The widget covers the screen from its origin; the first layer paints the empty
    // screen dark, as a phone's is.
    GtkLayerWidget(std::size_t index, Source source);
    ~GtkLayerWidget();
    GtkLayerWidget(const GtkLayerWidget&) = delete;
    GtkLayerWidget& operator=(const GtkLayerWidget&) = delete;

    GtkWidget* widget() const { return widget_; }
    void setScreenSize(int width, int height);

    // The view changed as the model announced: the pieces showing it, any view inside it
    // or any view around it are drawn again. Call queueDraw to have it shown.
    void viewChanged(const View& view);
    void queueDraw();

    // Platform internal: the widget's drawing.
    void snapshot(GtkSnapshot* snapshot);

  private:
    struct Kept {
        std::weak_ptr<View> view;
        bool alone = false;
        Rect bounds;
        GskRenderNode* node = nullptr;  // owned
    };

    GskRenderNode* nodeFor(const GtkViewPainter::Piece& piece, View& root, double now, bool reuse);
    void clearKept();

    std::size_t index_;
    Source source_;
    GtkWidget* widget_ = nullptr;  // owned
    int width_ = 0;
    int height_ = 0;
    std::vector<Kept> kept_;
};

}  // namespace vellora::platform
