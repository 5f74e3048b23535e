#pragma once

#include "platform/media/PlayerViewController.h"

namespace vellora {

// A player that turns the interface to portrait and stays there.
class PortraitAVPlayerViewController : public platform::PlayerViewController {
  public:
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    unsigned supportedInterfaceOrientations() const override;
};

}  // namespace vellora
