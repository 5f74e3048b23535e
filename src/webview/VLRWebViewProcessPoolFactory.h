#pragma once

#include <memory>

namespace vellora {

// The one web content process pool every web view of the engine is built with. The
// platform's web views already share one web context per process; the pool is the
// identity callers compare to tell that two configurations share their processes.
class VLRWebViewProcessPoolFactory {
  public:
    // Opaque: only its identity matters.
    struct ProcessPool {};

    // Created on first use.
    static VLRWebViewProcessPoolFactory& sharedFactory();

    std::shared_ptr<const ProcessPool> sharedProcessPool() const { return sharedPool_; }

  private:
    VLRWebViewProcessPoolFactory() : sharedPool_(std::make_shared<const ProcessPool>()) {}

    std::shared_ptr<const ProcessPool> sharedPool_;
};

}  // namespace vellora
