#pragma once

#include <mutex>
#include <utility>

namespace vellora::platform {

// Runs a piece of work once per object, whichever thread gets there first;
// the others wait until it has finished.
class RunOnce {
  public:
    template <typename Work>
    void run(Work&& work) {
        std::call_once(flag_, std::forward<Work>(work));
    }

  private:
    std::once_flag flag_;
};

}  // namespace vellora::platform
