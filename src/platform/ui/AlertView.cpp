/*
 * Keeps the dialog's content and passes button presses and text edits to the handlers its owner
 * sets. Both are called directly, within the presenter's call.
 */
#include "platform/ui/AlertView.h"

#include <utility>

namespace vellora::platform {

AlertView::AlertView(std::string title, std::string message, std::vector<std::string> buttonTitles,
                     std::optional<std::string> fieldText)
    : title_(std::move(title)),
      message_(std::move(message)),
      buttonTitles_(std::move(buttonTitles)),
      fieldText_(std::move(fieldText)) {
    // The dialog dims what lies behind it.
    setBackgroundColor(Color{0, 0, 0, 0.4});
}

void AlertView::setButtonHandler(std::function<void(std::size_t)> handler) {
    buttonHandler_ = std::move(handler);
}

void AlertView::setTextHandler(std::function<void(const std::string&)> handler) {
    textHandler_ = std::move(handler);
}

void AlertView::chooseButton(std::size_t index) {
    // Without a handler the press has no effect and is not kept for one set later.
    if (index >= buttonTitles_.size() || !buttonHandler_) {
        return;
    }
    // The handler may dismiss and release this view.
    auto keepAlive = shared_from_this();
    // A copy runs, so the handler may set another one without destroying itself midway.
    auto handler = buttonHandler_;
    handler(index);
}

void AlertView::editText(const std::string& text) {
    if (!fieldText_) {
        return;
    }
    // Stored first, so fieldText() already gives the new text inside the handler.
    fieldText_ = text;
    if (textHandler_) {
        textHandler_(text);
    }
}

}  // namespace vellora::platform
