#pragma once

namespace vellora {

// Answers rotation questions for screens shown over the main one.
class VLRScreenOrientationDelegate {
  public:
    virtual ~VLRScreenOrientationDelegate() = default;
    virtual unsigned supportedInterfaceOrientations() const = 0;
    virtual bool shouldAutorotate() const = 0;
};

}  // namespace vellora
