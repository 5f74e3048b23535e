#pragma once

#include "shell/VLRCommandQueue.h"

namespace vellora {

// The application's own place to change how commands run.
class MainCommandQueue : public VLRCommandQueue {
  public:
    using VLRCommandQueue::VLRCommandQueue;
};

}  // namespace vellora
