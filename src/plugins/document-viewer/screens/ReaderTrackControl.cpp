/*
 * Turns a finger's position into a value clamped to the strip. The touch that starts tracking sets
 * the value without sending ValueChanged; later moves send it when the clamped value differs, and
 * a move outside the bounds ends tracking.
 */
#include "plugins/document-viewer/screens/ReaderTrackControl.h"

#include <algorithm>

namespace vellora {

ReaderTrackControl::ReaderTrackControl(platform::Rect frame) : Control(frame) {
    setAutoresizingMask(platform::AutoresizingMask::FlexibleLeftMargin |
                        platform::AutoresizingMask::FlexibleRightMargin);
}

double ReaderTrackControl::limit(double x) const {
    const platform::Rect b = bounds();
    // In a strip 200 wide, x 250 becomes 199. The inner max keeps the upper limit from falling
    // below the lower one when the width is zero.
    return std::clamp(x, b.minX(), std::max(b.minX(), b.width() - 1));
}

bool ReaderTrackControl::beginTracking(platform::Point location) {
    value_ = limit(location.x);
    return true;
}

bool ReaderTrackControl::continueTracking(platform::Point location) {
    if (!bounds().contains(location)) {
        return false;
    }
    const double value = limit(location.x);
    if (value != value_) {
        value_ = value;
        sendActionsForControlEvents(platform::ControlEvent::ValueChanged);
    }
    return true;
}

}  // namespace vellora
