#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "platform/web/WebViewUIDelegate.h"

namespace vellora {

// Shows a page's alert, confirm and prompt as dialogs over the application's window
// and makes its pop-up windows when the application allows them.
class VLRWebViewUIDelegate : public platform::WebViewUIDelegate {
  public:
    // An alert-style dialog: a title, a message, buttons in order and, for a prompt,
    // one text field. Choosing a button runs its action, then dismisses the dialog.
    class Dialog : public platform::ViewController {
      public:
        struct Button {
            std::string title;
            std::function<void(Dialog&)> action;
        };

        Dialog(std::string title, std::string message)
            : title_(std::move(title)), message_(std::move(message)) {
            setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
        }

        const std::string& title() const { return title_; }
        const std::string& message() const { return message_; }
        const std::vector<Button>& buttons() const { return buttons_; }
        void addButton(std::string title, std::function<void(Dialog&)> action) {
            buttons_.push_back({std::move(title), std::move(action)});
        }
        // Present only in a prompt.
        const std::optional<std::string>& textField() const { return textField_; }
        void setTextField(std::optional<std::string> text) { textField_ = std::move(text); }

        // The dialog's face: an alert view whose buttons and field answer this dialog.
        void loadView() override;

        // The user chose the button at that index; false when there is none or the
        // dialog was answered already.
        bool chooseButton(std::size_t index);
        // The first button with that title.
        bool chooseButton(const std::string& title);

      private:
        std::string title_;
        std::string message_;
        std::vector<Button> buttons_;
        std::optional<std::string> textField_;
        bool answered_ = false;
    };

    VLRWebViewUIDelegate(std::string title, bool allowNewWindows)
        : allowNewWindows_(allowNewWindows), title_(std::move(title)) {}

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
    std::shared_ptr<platform::WebView> createWebView(
        platform::WebView& webView, const platform::WebViewConfiguration& configuration,
        const platform::NavigationAction& action) override;
    void webViewDidClose(platform::WebView& webView) override;
    // Asks with a dialog naming the application, once per page origin and kind: the
    // answer is kept in the application's Library. Without a window to ask in, denied.
    void requestPermission(platform::WebView& webView, platform::PermissionKind kind,
                           const std::optional<platform::URL>& pageURL,
                           std::function<void(bool allowed)> decide) override;
    // The preferences domain that keeps the answers, in Library/Preferences.
    static constexpr const char* kPermissionsSuite = "web-permissions";

    // View controllers presenting the pop-ups still open.
    const std::vector<std::shared_ptr<platform::ViewController>>& windows() const {
        return windows_;
    }
    bool allowNewWindows() const { return allowNewWindows_; }
    void setAllowNewWindows(bool allow) { allowNewWindows_ = allow; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

  private:
    void present(const std::shared_ptr<Dialog>& dialog);

    std::vector<std::shared_ptr<platform::ViewController>> windows_;
    bool allowNewWindows_ = false;
    std::string title_;
};

}  // namespace vellora
