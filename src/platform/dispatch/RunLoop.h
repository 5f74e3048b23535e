#pragma once

#include <chrono>
#include <functional>

namespace vellora::platform {

// Drives the main loop (the GLib default main context) from the main thread.
class RunLoop {
  public:
    // Runs until quit() is called.
    static void run();
    static void quit();
    // SIGINT and SIGTERM end the innermost run() instead of killing the process.
    static void quitOnTerminationSignals();

    // Runs one turn: dispatches what is ready, waiting for something when mayBlock.
    static void runOneTurn(bool mayBlock);

    // Turns the loop until the condition holds or the time-out passes; returns the
    // condition's last value. Wakes regularly, so conditions set by other threads are seen.
    static bool runUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
};

}  // namespace vellora::platform
