#pragma once

#include "platform/media/PlayerViewController.h"

namespace vellora {

// A player that turns the interface to landscape right and then only between the two landscape
// orientations.
class LandscapeAVPlayerViewController : public platform::PlayerViewController {
  public:
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    unsigned supportedInterfaceOrientations() const override;
};

}  // namespace vellora
