#pragma once

#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPlugin.h"

// The plug-in of the service "@PLUGIN_SERVICE@". Each script action is a member function
// listed in actionTable().
class @PLUGIN_CLASS@ : public vellora::VLRPlugin {
  public:
    // hello(name): answers "Hello, <name>!"; a missing or empty name is an error.
    void hello(const vellora::VLRInvokedUrlCommand& command);

  protected:
    const vellora::VLRActionTable& actionTable() const override;
};
