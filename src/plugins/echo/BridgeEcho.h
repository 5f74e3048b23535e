#pragma once

#include "shell/VLRPlugin.h"

namespace vellora {

// Answers every call with what it was given. Page authors use it to check the
// bridge; the tests and benchmarks use it as the cheapest possible plug-in.
class BridgeEcho : public VLRPlugin {
  public:
    // First argument back as the message, status OK.
    void echo(const VLRInvokedUrlCommand& command);
    // First argument (a byte buffer) back as an "ArrayBuffer" message.
    void echoArrayBuffer(const VLRInvokedUrlCommand& command);
    // All arguments back as a "MultiPart" message.
    void echoMultiPart(const VLRInvokedUrlCommand& command);
    // First argument back as the message of a failure (status Error).
    void fail(const VLRInvokedUrlCommand& command);

  protected:
    const VLRActionTable& actionTable() const override;

  private:
};

}  // namespace vellora
