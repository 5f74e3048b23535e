#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace vellora::platform {

// The face of an alert-style dialog: a title, a message, buttons in order and, for a
// prompt, one text field. The model holds only what a person sees; a presenter draws
// it with its toolkit's own widgets and reports what the person does through
// chooseButton and editText, which reach the owner's handlers. Main thread only.
class AlertView : public View {
  public:
    AlertView(std::string title, std::string message, std::vector<std::string> buttonTitles,
              std::optional<std::string> fieldText = std::nullopt);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& buttonTitles() const { return buttonTitles_; }
    // Present only with a text field.
    const std::optional<std::string>& fieldText() const { return fieldText_; }

    void setButtonHandler(std::function<void(std::size_t index)> handler);
    void setTextHandler(std::function<void(const std::string& text)> handler);

    // The person chose the button at that index (ignored when there is none).
    void chooseButton(std::size_t index);
    // The person changed the field's text (ignored without a field).
    void editText(const std::string& text);

  private:
    std::string title_;
    std::string message_;
    std::vector<std::string> buttonTitles_;
    std::optional<std::string> fieldText_;
    std::function<void(std::size_t)> buttonHandler_;
    std::function<void(const std::string&)> textHandler_;
};

}  // namespace vellora::platform
