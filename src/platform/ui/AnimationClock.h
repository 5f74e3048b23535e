#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/ui/Geometry.h"
#include "platform/ui/ViewAnimation.h"

namespace vellora::platform {

class View;

// Runs view animations on main-loop timers. While an animations block runs, every
// alpha and frame change is captured; the model takes the final value at once and
// the view records the animation (View::activeAnimations()). A platform::Timer ends
// the animation after its duration (so Timer::setTimeScale shortens it) and calls
// the completion with true. A later change of the same property, animated or not,
// replaces the animation: the earlier completion gets false, after its own duration
// when it still animates other properties, else in the next main-loop turn.
// A duration of zero or less completes in the next main-loop turn. Main thread only.
class AnimationClock {
  public:
    static void animate(double seconds, std::function<void()> animations,
                        std::function<void(bool finished)> completion);

    // Monotonic seconds, the time base of ViewAnimation::startTime.
    static double now();

    // Number of animateWithDuration calls whose completion is still due.
    static std::size_t pendingCount();

    // Drops every animation and its completion unheard (tests start fresh with it).
    static void cancelAll();

    // Called by View when an animatable property changed.
    static void alphaChanged(View& view, double from, double to);
    static void frameChanged(View& view, const Rect& from, const Rect& to);

  private:
    static void record(View& view, AnimatedProperty property, double fromAlpha, double toAlpha,
                       const Rect& fromFrame, const Rect& toFrame);
    static void memberLost(std::uint64_t groupId);
    static void finish(std::uint64_t groupId);
};

}  // namespace vellora::platform
