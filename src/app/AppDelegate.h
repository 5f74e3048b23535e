#pragma once

#include "shell/VLRAppDelegate.h"

namespace vellora {

// Starts the application with its MainViewController.
class AppDelegate : public VLRAppDelegate {
  public:
    bool didFinishLaunchingWithOptions(const Json& launchOptions) override;
};

}  // namespace vellora
