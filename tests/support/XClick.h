#pragma once

#include <gtk/gtk.h>

namespace vellora::test {

// Clicks at a point of a widget (its own coordinates) through the X server, the way a
// person's mouse arrives: the event goes to whatever the window shows there. False when
// the widget is not in an X window or the click could not be sent.
bool clickThroughX(GtkWidget* widget, double x, double y);

}  // namespace vellora::test
