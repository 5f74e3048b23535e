#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/system/BrowserSheetController.h"
#include "shell/VLRPlugin.h"

namespace vellora {

// Shows a web address in the browser sheet over the application, or loads it unseen, and
// tells script when the sheet opened, finished its first load and was closed. One sheet
// at a time: a new show replaces the one before. Main thread only.
class SafariViewController : public VLRPlugin, public platform::BrowserSheetDelegate {
  public:
    ~SafariViewController() override;

    // Script actions.
    void isAvailable(const VLRInvokedUrlCommand& command);
    void show(const VLRInvokedUrlCommand& command);
    void hide(const VLRInvokedUrlCommand& command);
    // The sheet loads when shown; there is no browser service to prepare ahead of it, so
    // these answer OK and do nothing.
    void connectToService(const VLRInvokedUrlCommand& command);
    void warmUp(const VLRInvokedUrlCommand& command);
    void mayLaunchUrl(const VLRInvokedUrlCommand& command);

    // "#" and hexadecimal digits read from the second character as red, green and blue
    // (bits 16-23, 8-15, 0-7); black when there are none.
    static platform::Color colorFromHexString(const std::string& text);

    // platform::BrowserSheetDelegate
    void browserSheetDidCompleteInitialLoad(platform::BrowserSheetController& sheet,
                                            bool loaded) override;
    void browserSheetDidFinish(platform::BrowserSheetController& sheet) override;

    // The presented sheet, or null.
    std::shared_ptr<platform::BrowserSheetController> vc() const { return vc_; }
    // The sheet loading unseen, or null.
    std::shared_ptr<platform::BrowserSheetController> hiddenSheet() const { return hidden_; }
    bool animated() const { return animated_; }
    const std::optional<std::string>& callbackId() const { return callbackId_; }

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void sendEvent(const char* name, bool keepCallback);
    void removeHiddenSheet();
    bool isCurrent(const platform::BrowserSheetController& sheet) const;

    std::shared_ptr<platform::BrowserSheetController> vc_;
    std::shared_ptr<platform::BrowserSheetController> hidden_;
    bool animated_ = false;
    std::optional<std::string> callbackId_;
};

}  // namespace vellora
