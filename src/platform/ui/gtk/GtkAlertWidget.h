#pragma once

// Only the platform layer includes this header: it names a GTK type.
typedef struct _GtkWidget GtkWidget;

namespace vellora::platform {

class AlertView;

// Draws alert views with GTK's own widgets: a card with the title, the message, the
// text field and the buttons, centred over the dimmed screen. What the person types
// and clicks goes back to the model view. Main thread only.
class GtkAlertWidget {
  public:
    // Lets the presenter embed these widgets for alert views (once; later calls do nothing).
    static void offerToThePresenter();
    // The widget drawing the view, made on first use and kept as long as the view.
    static GtkWidget* widgetFor(AlertView& view);
};

}  // namespace vellora::platform
