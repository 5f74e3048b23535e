#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "platform/web/WebViewUIDelegate.h"

namespace vellora {

// The browser page's alert, confirm and prompt, shown as dialogs over the browser and
// titled with the application's name. A page's new windows open in the browser itself.
class VLRWKInAppBrowserUIDelegate : public platform::WebViewUIDelegate {
  public:
    // One page dialog: buttons in order and, for a prompt, a text field.
    class Dialog : public platform::ViewController {
      public:
        Dialog(
            std::string title, std::string message, std::vector<std::string> buttons,
            std::optional<std::string> field,
            std::function<void(std::size_t index, const std::optional<std::string>& text)> answer);
        void loadView() override;
        // False when there is no such button or the dialog was answered.
        bool chooseButton(std::size_t index);
        const std::string& message() const { return message_; }
        const std::vector<std::string>& buttonTitles() const { return buttons_; }

      private:
        std::string title_;
        std::string message_;
        std::vector<std::string> buttons_;
        std::optional<std::string> field_;
        std::function<void(std::size_t, const std::optional<std::string>&)> answer_;
        bool answered_ = false;
    };

    VLRWKInAppBrowserUIDelegate(std::string title,
                                std::weak_ptr<platform::ViewController> presenter);

    void runJavaScriptAlertPanel(platform::WebView& webView, const std::string& message,
                                 const std::optional<platform::URL>& frameURL,
                                 std::function<void()> completion) override;
    void runJavaScriptConfirmPanel(platform::WebView& webView, const std::string& message,
                                   const std::optional<platform::URL>& frameURL,
                                   std::function<void(bool confirmed)> completion) override;
    void runJavaScriptTextInputPanel(
        platform::WebView& webView, const std::string& prompt, const std::string& defaultText,
        const std::optional<platform::URL>& frameURL,
        std::function<void(const std::optional<std::string>& text)> completion) override;
    // Never a new window: the navigation goes through the browser's own decision instead.
    std::shared_ptr<platform::WebView> createWebView(
        platform::WebView& webView, const platform::WebViewConfiguration& configuration,
        const platform::NavigationAction& action) override;

    const std::string& title() const { return title_; }

  private:
    void present(const std::shared_ptr<Dialog>& dialog);

    std::string title_;
    std::weak_ptr<platform::ViewController> presenter_;
};

}  // namespace vellora
