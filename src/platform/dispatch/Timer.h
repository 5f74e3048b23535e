#pragma once

#include <chrono>
#include <functional>

namespace vellora::platform {

// A main-loop timer: fires once or repeatedly until invalidated or destroyed.
// Create, fire and invalidate it on the main thread.
class Timer {
  public:
    Timer(std::chrono::milliseconds interval, bool repeats, std::function<void()> fire);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const { return sourceId_ != 0; }

    // Scales every timer interval started afterwards (and so every animation):
    // tests and the simulator's slow-motion run the same timings faster or slower.
    static void setTimeScale(double scale);
    static double timeScale();

  private:
    static int onFire(void* self);

    std::function<void()> fire_;
    bool repeats_;
    unsigned sourceId_ = 0;
};

}  // namespace vellora::platform
