#pragma once

#include <gtk/gtk.h>

namespace vellora::platform {

// The simulator's network switch: the machine's own network, or a forced "none",
// "wifi" or "cellular" of a generation. It follows the forced state however it was set
// (command line, tests) and forces the chosen one. Platform internal.
class GtkNetworkControl {
  public:
    // A new drop-down; it lives as long as its widget.
    static GtkWidget* create();
    // The choices in the order shown, as NetworkState names; "" is the machine's.
    static const char* const* choices();
};

}  // namespace vellora::platform
