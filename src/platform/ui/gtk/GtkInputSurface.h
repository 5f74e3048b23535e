#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

// A transparent widget over the whole screen, above the painted layers and the embedded
// widgets: where the model takes a point (the topmost view it paints there, hit-tested
// as the phone does it), GTK picks this widget, so the press, wheel, gesture or touch
// is the model's and never reaches a widget below. Where the model's topmost view is an
// embedded toolkit widget, the point passes through to that widget. The window mirror
// puts its input controllers on it. Platform internal.
class GtkInputSurface {
  public:
    // Whether the model takes the point, in screen coordinates.
    using TakesPoint = std::function<bool(Point)>;

    explicit GtkInputSurface(TakesPoint takesPoint);
    ~GtkInputSurface();
    GtkInputSurface(const GtkInputSurface&) = delete;
    GtkInputSurface& operator=(const GtkInputSurface&) = delete;

    GtkWidget* widget() const { return widget_; }
    void setScreenSize(int width, int height);

    // Platform internal: GTK's question while it picks the pointer's target.
    bool takes(Point point) const;

  private:
    TakesPoint takesPoint_;
    GtkWidget* widget_ = nullptr;  // owned
};

}  // namespace vellora::platform
