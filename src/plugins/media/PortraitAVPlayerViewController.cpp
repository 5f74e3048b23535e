/*
 * Pins the player upright with two constant answers; change them together, since the mask has to
 * contain the preferred orientation.
 */
#include "plugins/media/PortraitAVPlayerViewController.h"

namespace vellora {

platform::InterfaceOrientation
PortraitAVPlayerViewController::preferredInterfaceOrientationForPresentation() const {
    return platform::InterfaceOrientation::Portrait;
}

unsigned PortraitAVPlayerViewController::supportedInterfaceOrientations() const {
    return platform::InterfaceOrientationMask::Portrait;
}

}  // namespace vellora
