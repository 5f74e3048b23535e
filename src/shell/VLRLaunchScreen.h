#pragma once

#include "shell/VLRPlugin.h"

namespace vellora {

// Lets the page show and hide the launch view itself.
class VLRLaunchScreen : public VLRPlugin {
  public:
    void show(const VLRInvokedUrlCommand& command);
    void hide(const VLRInvokedUrlCommand& command);

  protected:
    const VLRActionTable& actionTable() const override;
};

}  // namespace vellora
