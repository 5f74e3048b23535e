#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "shell/VLRPlugin.h"

namespace vellora {

namespace platform {
class UserDefaults;
}
class VLRPluginResult;

// Small typed values under text keys in the application's persistent key-value
// store, or in a named shared store once the page chose one.
class NativeStorage : public VLRPlugin {
  public:
    // Error numbers of the item actions.
    enum ItemError { WriteFailed = 1, ItemNotFound = 2, NullReference = 3 };

    void initWithSuiteName(const VLRInvokedUrlCommand& command);
    void putBoolean(const VLRInvokedUrlCommand& command);
    void getBoolean(const VLRInvokedUrlCommand& command);
    void putInt(const VLRInvokedUrlCommand& command);
    void getInt(const VLRInvokedUrlCommand& command);
    void putDouble(const VLRInvokedUrlCommand& command);
    void getDouble(const VLRInvokedUrlCommand& command);
    void putString(const VLRInvokedUrlCommand& command);
    void getString(const VLRInvokedUrlCommand& command);
    void setItem(const VLRInvokedUrlCommand& command);
    void getItem(const VLRInvokedUrlCommand& command);
    void remove(const VLRInvokedUrlCommand& command);
    void clear(const VLRInvokedUrlCommand& command);
    void keys(const VLRInvokedUrlCommand& command);

    // The current store: the named one once chosen, else the application's own. Shared,
    // so that a switch to another suite leaves it valid for actions still using it.
    std::shared_ptr<platform::UserDefaults> getUserDefault();
    std::optional<std::string> suiteName() const;

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    using Work = std::function<void(NativeStorage& self, const VLRInvokedUrlCommand& command)>;
    // Every action does its work on the background queue and replies from there.
    void inBackground(const VLRInvokedUrlCommand& command, Work work);
    // The key (argument 0), or nothing after replying that it is missing.
    std::optional<std::string> requireKey(const VLRInvokedUrlCommand& command);
    // The value of a put, or nothing after replying why there is none.
    std::optional<Json> putValue(const VLRInvokedUrlCommand& command);
    // Writes the value and makes it durable before replying with the message.
    void put(const VLRInvokedUrlCommand& command, const Json& value, const Json& message);

    mutable std::mutex mutex_;
    std::optional<std::string> suiteName_;
    std::shared_ptr<platform::UserDefaults> appGroupUserDefaults_;
};

}  // namespace vellora
