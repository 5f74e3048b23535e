#pragma once

#include <filesystem>

#include "ScratchFolder.h"
#include "platform/foundation/Sandbox.h"

namespace vellora::test {

// A fresh sandbox home in a scratch folder, current while the object lives; the one
// before comes back afterwards.
class SandboxHome {
  public:
    SandboxHome() : previous_(platform::Sandbox::current().home()) {
        platform::Sandbox::setCurrent(folder_ / "home");
    }
    ~SandboxHome() { platform::Sandbox::setCurrent(previous_); }
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;

    const ScratchFolder& folder() const { return folder_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return folder_ / relative;
    }

  private:
    ScratchFolder folder_;
    std::filesystem::path previous_;
};

}  // namespace vellora::test
