#pragma once

#include "platform/foundation/Json.h"
#include "shell/VLRPlugin.h"

namespace vellora {

// Tells script the application's name, bundle identifier and version strings, from the
// main bundle's information list.
class AppVersion : public VLRPlugin {
  public:
    void getAppName(const VLRInvokedUrlCommand& command);
    void getPackageName(const VLRInvokedUrlCommand& command);
    void getVersionNumber(const VLRInvokedUrlCommand& command);
    void getVersionCode(const VLRInvokedUrlCommand& command);

    // The values replied, null when missing.
    static Json appName();
    static Json packageName();
    static Json versionNumber();
    static Json versionCode();

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    // Answers OK with the value.
    void replyOK(const VLRInvokedUrlCommand& command, const Json& value) const;
};

}  // namespace vellora
