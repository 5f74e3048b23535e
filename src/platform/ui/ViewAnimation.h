#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

enum class AnimatedProperty { Alpha, Frame };

// One running animation of one property of one view. The view's model value is
// already the final value (`to`); this record lets a presenter draw the way there.
struct ViewAnimation {
    AnimatedProperty property = AnimatedProperty::Alpha;
    double fromAlpha = 0;  // Alpha only
    double toAlpha = 0;
    Rect fromFrame;  // Frame only
    Rect toFrame;
    double startTime = 0;  // seconds on AnimationClock::now()
    double duration = 0;   // seconds as asked for
    // Timer::timeScale() when it started: the animation lasts duration * timeScale.
    double timeScale = 1;
    // The animateWithDuration call it belongs to; shared by every property that call changed.
    std::uint64_t groupId = 0;

    double effectiveDuration() const { return duration * timeScale; }
    // Linear progress from 0 to 1 at a time on AnimationClock::now().
    double progressAt(double now) const;
    double alphaAt(double now) const;
    Rect frameAt(double now) const;
};

}  // namespace vellora::platform
