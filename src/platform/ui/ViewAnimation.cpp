/*
 * Works out how far a running animation has come at a given clock time, by linear interpolation
 * between its stored start and end values.
 */
#include "platform/ui/ViewAnimation.h"

#include <algorithm>

namespace vellora::platform {
namespace {

double mix(double from, double to, double t) {
    return from + (to - from) * t;
}

}  // namespace

double ViewAnimation::progressAt(double now) const {
    const double length = effectiveDuration();
    if (length <= 0) {
        return 1;
    }
    // Starting at 10 with a length of 0.5, time 10.2 gives 0.4; times outside the span stay at 0
    // or 1.
    return std::clamp((now - startTime) / length, 0.0, 1.0);
}

double ViewAnimation::alphaAt(double now) const {
    return mix(fromAlpha, toAlpha, progressAt(now));
}

Rect ViewAnimation::frameAt(double now) const {
    const double t = progressAt(now);
    return Rect{{mix(fromFrame.origin.x, toFrame.origin.x, t),
                 mix(fromFrame.origin.y, toFrame.origin.y, t)},
                {mix(fromFrame.size.width, toFrame.size.width, t),
                 mix(fromFrame.size.height, toFrame.size.height, t)}};
}

}  // namespace vellora::platform
