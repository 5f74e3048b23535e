/*
 * Holds one device profile and orientation for the whole process and derives the bounds and safe
 * area from them on each call, so a turn needs no recalculation.
 */
#include "platform/ui/Screen.h"

namespace vellora::platform {

Screen::Screen() : profile_(DeviceProfile::phone()) {
}

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    const Size portrait = profile_.screenSize;
    if (isLandscape(orientation_)) {
        return Rect{{0, 0}, {portrait.height, portrait.width}};
    }
    return Rect{{0, 0}, portrait};
}

void Screen::setSize(Size size) {
    // The profile keeps the portrait size: 800x600 given in landscape is stored as 600x800.
    profile_.screenSize = isLandscape(orientation_) ? Size{size.height, size.width} : size;
}

EdgeInsets Screen::safeAreaInsets() const {
    return isLandscape(orientation_) ? profile_.landscapeSafeAreaInsets : profile_.safeAreaInsets;
}

void Screen::reset() {
    profile_ = DeviceProfile::phone();
    orientation_ = InterfaceOrientation::Portrait;
}

}  // namespace vellora::platform
