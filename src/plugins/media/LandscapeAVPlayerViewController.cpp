/*
 * Answers both orientation queries with constants; the preferred one, LandscapeRight, has to stay
 * within the Landscape mask returned beside it.
 */
#include "plugins/media/LandscapeAVPlayerViewController.h"

namespace vellora {

platform::InterfaceOrientation
LandscapeAVPlayerViewController::preferredInterfaceOrientationForPresentation() const {
    return platform::InterfaceOrientation::LandscapeRight;
}

unsigned LandscapeAVPlayerViewController::supportedInterfaceOrientations() const {
    return platform::InterfaceOrientationMask::Landscape;
}

}  // namespace vellora
