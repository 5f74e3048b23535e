/*
 * Turns a page's alert, confirm and prompt into modal dialogs and hands the user's choice back to
 * the page. The three panel methods build a Dialog whose answer function wraps the engine's
 * completion, and present shows it only while the presenter is on screen. The Dialog's view is an
 * AlertView whose typed text is kept in field_, and chooseButton runs the answer at most once
 * before dismissing. A request for a new window takes no dialog: createWebView loads it into the
 * web view that asked.
 */
#include "plugins/inappbrowser/VLRWKInAppBrowserUIDelegate.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"

namespace vellora {
namespace {

// The key doubles as the fallback value, so an untranslated "OK" still reads "OK".
std::string buttonTitle(std::string_view key) {
    return platform::Bundle::mainBundle().localizedStringForKey(key, key, "");
}

}  // namespace

VLRWKInAppBrowserUIDelegate::Dialog::Dialog(
    std::string title, std::string message, std::vector<std::string> buttons,
    std::optional<std::string> field,
    std::function<void(std::size_t, const std::optional<std::string>&)> answer)
    : title_(std::move(title)),
      message_(std::move(message)),
      buttons_(std::move(buttons)),
      field_(std::move(field)),
      answer_(std::move(answer)) {
    setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

void VLRWKInAppBrowserUIDelegate::Dialog::loadView() {
    auto face = std::make_shared<platform::AlertView>(title_, message_, buttons_, field_);
    face->setFrame(platform::Screen::main().bounds());
    // The dialog owns the view and the view owns these handlers, so a strong capture would form a
    // cycle that never frees either.
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    face->setButtonHandler([weakSelf](std::size_t index) {
        if (const auto self = std::static_pointer_cast<Dialog>(weakSelf.lock())) {
            self->chooseButton(index);
        }
    });
    // Typed text overwrites the default in field_, so chooseButton passes on the latest text, or
    // the default if nothing was typed.
    face->setTextHandler([weakSelf](const std::string& text) {
        if (const auto self = std::static_pointer_cast<Dialog>(weakSelf.lock())) {
            self->field_ = text;
        }
    });
    setView(face);
}

bool VLRWKInAppBrowserUIDelegate::Dialog::chooseButton(std::size_t index) {
    // Checked before anything changes: with two buttons, index 2 is refused and the dialog stays
    // open for a valid choice.
    if (answered_ || index >= buttons_.size()) {
        return false;
    }
    // Set before the answer runs, so a second tap, or a call made from inside the answer, cannot
    // complete the page's request twice.
    answered_ = true;
    auto self = shared_from_this();  // alive through its own dismissal
    if (answer_) {
        answer_(index, field_);
    }
    dismissViewControllerAnimated(true);
    return true;
}

VLRWKInAppBrowserUIDelegate::VLRWKInAppBrowserUIDelegate(
    std::string title, std::weak_ptr<platform::ViewController> presenter)
    : title_(std::move(title)), presenter_(std::move(presenter)) {
}

void VLRWKInAppBrowserUIDelegate::present(const std::shared_ptr<Dialog>& dialog) {
    const auto presenter = presenter_.lock();
    // Both a presenter that is gone and one that is hidden or still in transition end here.
    if (!presenter || presenter->appearanceState() != platform::AppearanceState::Appeared) {
        // Dropped: the page gets the default answer.
        platform::Log::format("VLRWKInAppBrowserUIDelegate: the browser is not shown for \"{}\".",
                              dialog->message());
        return;
    }
    presenter->presentFromTopmostViewController(dialog, true);
}

void VLRWKInAppBrowserUIDelegate::runJavaScriptAlertPanel(platform::WebView&,
                                                          const std::string& message,
                                                          const std::optional<platform::URL>&,
                                                          std::function<void()> completion) {
    present(std::make_shared<Dialog>(
        title_, message, std::vector<std::string>{buttonTitle("OK")}, std::nullopt,
        [completion = std::move(completion)](std::size_t, const std::optional<std::string>&) {
            completion();
        }));
}

void VLRWKInAppBrowserUIDelegate::runJavaScriptConfirmPanel(platform::WebView&,
                                                            const std::string& message,
                                                            const std::optional<platform::URL>&,
                                                            std::function<void(bool)> completion) {
    // The order of the titles carries meaning: index 0 is OK, and the answer below tests for it.
    present(std::make_shared<Dialog>(
        title_, message, std::vector<std::string>{buttonTitle("OK"), buttonTitle("Cancel")},
        std::nullopt,
        [completion = std::move(completion)](std::size_t index, const std::optional<std::string>&) {
            completion(index == 0);
        }));
}

void VLRWKInAppBrowserUIDelegate::runJavaScriptTextInputPanel(
    platform::WebView&, const std::string& prompt, const std::string& defaultText,
    const std::optional<platform::URL>&,
    std::function<void(const std::optional<std::string>&)> completion) {
    present(std::make_shared<Dialog>(
        title_, prompt, std::vector<std::string>{buttonTitle("OK"), buttonTitle("Cancel")},
        defaultText,
        [completion = std::move(completion)](std::size_t index,
                                             const std::optional<std::string>& text) {
            // OK returns the text, which may be an empty string; Cancel returns no value, so the
            // page can tell the two apart.
            completion(index == 0 ? text : std::nullopt);
        }));
}

std::shared_ptr<platform::WebView> VLRWKInAppBrowserUIDelegate::createWebView(
    platform::WebView& webView, const platform::WebViewConfiguration&,
    const platform::NavigationAction& action) {
    // The load asks the browser's navigation decision like any other, so a page's
    // pop-ups get no way around it.
    webView.loadRequest(action.request);
    // No second web view exists for the engine to use, since the request is already loading in
    // this one.
    return nullptr;
}

}  // namespace vellora
