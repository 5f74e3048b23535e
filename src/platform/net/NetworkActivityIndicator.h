#pragma once

namespace vellora::platform {

// Counts the application's network work in flight and shows the status bar's activity
// indicator while there is any. Callable from any thread; the indicator itself changes
// on the main thread.
class NetworkActivityIndicator {
  public:
    // Adds one; the indicator shows.
    static void start();
    // Takes one away when above zero; at zero the indicator hides. At zero it does nothing.
    static void stop();
    static int count();
    // Back to zero, hidden (tests).
    static void reset();
};

}  // namespace vellora::platform
