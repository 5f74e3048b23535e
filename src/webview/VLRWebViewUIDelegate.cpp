/*
 * Turns a page's requests for alerts, confirmations, text prompts, permissions and new windows
 * into native dialogs and view controllers. The panel methods and requestPermission build a Dialog
 * whose button actions carry the page's callback, and present() shows it over the topmost
 * controller of the window. A chosen button comes back through Dialog::chooseButton, which runs
 * the action and then dismisses the dialog. Permission answers are kept in a user defaults suite
 * and reused without asking, while opened windows stay in windows_ from createWebView until
 * webViewDidClose.
 */
#include "webview/VLRWebViewUIDelegate.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace vellora {

namespace {

std::string buttonTitle(std::string_view key) {
    return platform::Bundle::mainBundle().localizedStringForKey(key, key, "");
}

// The root view controller of the application's window, which presents the dialogs.
std::shared_ptr<platform::ViewController> rootViewController() {
    // Without a key window, the last one in the application's list stands in. The result is null
    // when there is no window at all, or when the window has no root controller, so callers must
    // check it.
    auto window = platform::Application::shared().keyWindow();
    if (!window) {
        const auto windows = platform::Application::shared().windows();
        if (!windows.empty()) {
            window = windows.back();
        }
    }
    return window ? window->rootViewController() : nullptr;
}

}  // namespace

void VLRWebViewUIDelegate::Dialog::loadView() {
    // Titles keep the order of buttons_, because the face reports a press by index and
    // chooseButton uses that index on buttons_.
    std::vector<std::string> titles;
    for (const auto& button : buttons_) {
        titles.push_back(button.title);
    }
    auto face =
        std::make_shared<platform::AlertView>(title_, message_, std::move(titles), textField_);
    face->setFrame(platform::Screen::main().bounds());
    // The dialog is given the face as its view and the face holds these handlers, so a strong
    // capture would form a cycle. A press or edit that arrives after the dialog is gone does
    // nothing.
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    face->setButtonHandler([weakSelf](std::size_t index) {
        if (const auto self = std::static_pointer_cast<Dialog>(weakSelf.lock())) {
            self->chooseButton(index);
        }
    });
    // Each edit is copied into the dialog, so an action that reads textField() gets the current
    // text without knowing the view.
    face->setTextHandler([weakSelf](const std::string& text) {
        if (const auto self = std::static_pointer_cast<Dialog>(weakSelf.lock())) {
            self->setTextField(text);
        }
    });
    setView(face);
}

// Returns true only for the press that answers the dialog. A second press, or an index past the
// last button, returns false and runs no action, so a page callback is not called twice.
bool VLRWebViewUIDelegate::Dialog::chooseButton(std::size_t index) {
    if (answered_ || index >= buttons_.size()) {
        return false;
    }
    // Set before the action runs, so an action that leads back here is turned away.
    answered_ = true;
    // Keeps the dialog alive through its own dismissal.
    auto self = std::static_pointer_cast<Dialog>(shared_from_this());
    if (buttons_[index].action) {
        buttons_[index].action(*this);
    }
    dismissViewControllerAnimated(true);
    return true;
}

// Compares with the titles as stored, which are the localized ones for the dialogs built in this
// file. With duplicate titles the first button wins, and an unknown title returns false.
bool VLRWebViewUIDelegate::Dialog::chooseButton(const std::string& title) {
    const auto it = std::find_if(buttons_.begin(), buttons_.end(),
                                 [&](const Button& button) { return button.title == title; });
    return it != buttons_.end() &&
           chooseButton(static_cast<std::size_t>(std::distance(buttons_.begin(), it)));
}

void VLRWebViewUIDelegate::present(const std::shared_ptr<Dialog>& dialog) {
    const auto root = rootViewController();
    if (!root) {
        // The dialog and its completion are dropped: the page gets the default answer.
        platform::Log::format("VLRWebViewUIDelegate: no window to show the dialog \"{}\" in.",
                              dialog->message());
        return;
    }
    // Over whatever the application presents (a viewer, a browser), not refused by it.
    root->presentFromTopmostViewController(dialog, true);
}

namespace {

// The page's origin as the answers are kept: scheme and host (and port), or the file
// scheme alone.
std::string permissionOrigin(const std::optional<platform::URL>& pageURL) {
    // Pages without a URL share one origin, and so do all file pages: an answer given for one file
    // page holds for the others.
    if (!pageURL) {
        return "unknown";
    }
    if (pageURL->isFileURL()) {
        return "file://";
    }
    std::string origin = fmt::format("{}://{}", pageURL->scheme(), pageURL->host().value_or(""));
    // The port is added only when the URL has one, so the same host with and without a port keeps
    // separate answers.
    if (const auto port = pageURL->port()) {
        origin += fmt::format(":{}", *port);
    }
    return origin;
}

std::string permissionQuestion(const std::string& application, platform::PermissionKind kind) {
    // An empty title would leave the sentence without a subject.
    const std::string who = application.empty() ? std::string("This application") : application;
    switch (kind) {
        case platform::PermissionKind::Notifications:
            return who + " would like to send you notifications.";
        case platform::PermissionKind::Geolocation:
            return who + " would like to use your location.";
        case platform::PermissionKind::Camera:
            return who + " would like to use the camera.";
        case platform::PermissionKind::Microphone:
            return who + " would like to use the microphone.";
        case platform::PermissionKind::CameraAndMicrophone:
            return who + " would like to use the camera and the microphone.";
    }
    return who + " would like a permission.";
}

}  // namespace

void VLRWebViewUIDelegate::requestPermission(platform::WebView&, platform::PermissionKind kind,
                                             const std::optional<platform::URL>& pageURL,
                                             std::function<void(bool)> decide) {
    // One answer is kept for each pair of origin and permission kind name, joined by a space.
    const std::string key =
        permissionOrigin(pageURL) + " " + std::string(platform::permissionKindName(kind));
    auto answers = platform::UserDefaults::initWithSuiteName(kPermissionsSuite);
    if (answers) {
        const Json kept = answers->objectForKey(key);
        // Only a stored boolean counts as an answer. A missing or differently typed value, or a
        // suite that can't be opened, leads to the question.
        if (kept.is_boolean()) {
            decide(kept.get<bool>());
            return;
        }
    }
    // Checked here because present() would drop the dialog and decide would never be called. This
    // denial is not stored, so a later request can still ask.
    if (!rootViewController()) {
        platform::Log::format(
            "VLRWebViewUIDelegate: no window to ask whether {} may use {}; denied.",
            permissionOrigin(pageURL), platform::permissionKindName(kind));
        decide(false);
        return;
    }
    auto dialog = std::make_shared<Dialog>(title_, permissionQuestion(title_, kind));
    // Both button actions hold copies of the answer lambda, and the shared pointer lets them reach
    // the same callback.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(decide));
    auto answer = [shared, key](bool allowed) {
        // The answer is stored before the page hears it, so a repeated request made from the
        // callback already finds it. If the suite can't be opened, the page is still answered.
        if (auto store = platform::UserDefaults::initWithSuiteName(kPermissionsSuite)) {
            store->setObjectForKeyAndSynchronize(allowed, key);
        }
        (*shared)(allowed);
    };
    dialog->addButton(buttonTitle("Don't Allow"), [answer](Dialog&) { answer(false); });
    dialog->addButton(buttonTitle("Allow"), [answer](Dialog&) { answer(true); });
    present(dialog);
}

void VLRWebViewUIDelegate::runJavaScriptAlertPanel(platform::WebView&, const std::string& message,
                                                   const std::optional<platform::URL>&,
                                                   std::function<void()> completion) {
    auto dialog = std::make_shared<Dialog>(title_, message);
    dialog->addButton(buttonTitle("OK"),
                      [completion = std::move(completion)](Dialog&) { completion(); });
    present(dialog);
}

void VLRWebViewUIDelegate::runJavaScriptConfirmPanel(platform::WebView&, const std::string& message,
                                                     const std::optional<platform::URL>&,
                                                     std::function<void(bool)> completion) {
    auto dialog = std::make_shared<Dialog>(title_, message);
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(completion));
    dialog->addButton(buttonTitle("OK"), [shared](Dialog&) { (*shared)(true); });
    dialog->addButton(buttonTitle("Cancel"), [shared](Dialog&) { (*shared)(false); });
    present(dialog);
}

void VLRWebViewUIDelegate::runJavaScriptTextInputPanel(
    platform::WebView&, const std::string& prompt, const std::string& defaultText,
    const std::optional<platform::URL>&,
    std::function<void(const std::optional<std::string>&)> completion) {
    auto dialog = std::make_shared<Dialog>(title_, prompt);
    // Must come before present(), since loadView passes the text to the face when it builds it.
    // Pressing OK without editing returns the default text.
    dialog->setTextField(defaultText);
    auto shared = std::make_shared<std::function<void(const std::optional<std::string>&)>>(
        std::move(completion));
    // The text is read from the dialog at the press, not captured here. Cancel gives nullopt,
    // which stays distinct from an empty text accepted with OK.
    dialog->addButton(buttonTitle("OK"),
                      [shared](Dialog& answered) { (*shared)(answered.textField()); });
    dialog->addButton(buttonTitle("Cancel"), [shared](Dialog&) { (*shared)(std::nullopt); });
    present(dialog);
}

std::shared_ptr<platform::WebView> VLRWebViewUIDelegate::createWebView(
    platform::WebView& webView, const platform::WebViewConfiguration& configuration,
    const platform::NavigationAction& action) {
    if (action.targetIsMainFrame) {
        return nullptr;
    }
    // With new windows off, the request loads in the web view that asked, replacing its page, and
    // the null result means no window was opened.
    if (!allowNewWindows_) {
        webView.loadRequest(action.request);
        return nullptr;
    }
    auto popup = platform::WebView::create(webView.frame(), configuration);
    if (!popup) {
        return nullptr;
    }
    // The new window shares the opener's delegates, so its dialogs, navigation decisions and
    // closing go through the same objects.
    popup->setUIDelegate(webView.uiDelegate());
    popup->setNavigationDelegate(webView.navigationDelegate());
    auto controller = std::make_shared<platform::ViewController>();
    controller->setView(popup);
    // Holds the controller until webViewDidClose finds it by its view.
    windows_.push_back(controller);
    if (const auto root = rootViewController()) {
        root->presentViewController(controller, true);
    }
    return popup;
}

void VLRWebViewUIDelegate::webViewDidClose(platform::WebView& webView) {
    // Matches by the identity of the web view. isViewLoaded comes first so that view() is asked
    // only of a controller that has one; a web view not opened by createWebView matches nothing
    // and is left alone.
    const auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& controller) {
        return controller->isViewLoaded() && controller->view().get() == &webView;
    });
    if (it == windows_.end()) {
        return;
    }
    // Copied before the erase, which invalidates the iterator and drops the list's reference while
    // the controller is still needed for its dismissal.
    const auto controller = *it;
    windows_.erase(it);
    controller->dismissViewControllerAnimated(true);
}

}  // namespace vellora
