#pragma once

#include "shell/VLRCommandDelegateImpl.h"

namespace vellora {

// The application's own place to change how results and services behave.
class MainCommandDelegate : public VLRCommandDelegateImpl {
  public:
    using VLRCommandDelegateImpl::VLRCommandDelegateImpl;
};

}  // namespace vellora
