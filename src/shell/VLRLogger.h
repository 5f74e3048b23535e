#pragma once

#include "shell/VLRPlugin.h"

namespace vellora {

// The page's console lines, written to the log.
class VLRLogger : public VLRPlugin {
  public:
    // Arguments: level, message. Level "LOG" writes the message alone; others prefix it.
    void logLevel(const VLRInvokedUrlCommand& command);

  protected:
    const VLRActionTable& actionTable() const override;
};

}  // namespace vellora
