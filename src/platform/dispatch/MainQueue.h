#pragma once

#include <chrono>
#include <functional>

namespace vellora::platform {

// The main thread's queue, on the GLib main context. Work posted here always runs
// in a later turn of the main loop, in posting order, also when posted from the
// main thread itself; never inline.
class MainQueue {
  public:
    static void post(std::function<void()> work);
    // Runs after the delay in a later turn; a zero delay still waits for the next turn.
    static void postDelayed(std::chrono::milliseconds delay, std::function<void()> work);
    static bool isMainThread();
};

}  // namespace vellora::platform
