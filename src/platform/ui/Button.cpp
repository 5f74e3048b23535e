/*
 * Keeps a button's title, image and colours, and announces a content change only when a setter
 * really alters something.
 */
#include "platform/ui/Button.h"

#include <cmath>

#include "platform/ui/Font.h"

namespace vellora::platform {

Button::Button(Rect frame) : Control(frame) {
    // Guarantees a Normal entry, which titleColorForState relies on when it falls back with at().
    // Later tint changes don't touch this title colour.
    titleColors_[ControlState::Normal] = tintColor_;
}

void Button::setTitle(std::string title) {
    if (title != title_) {
        title_ = std::move(title);
        announce(ViewChange::Content);
    }
}

void Button::setTitleFontSize(double pointSize) {
    if (std::isfinite(pointSize) && pointSize > 0 && pointSize != titleFontSize_) {
        titleFontSize_ = pointSize;
        announce(ViewChange::Content);
    }
}

void Button::setTitleColor(Color color, ControlState state) {
    const auto it = titleColors_.find(state);
    // Compares with the state's own entry, not the fallback, so giving Highlighted the same colour
    // as Normal still stores it and detaches it from later Normal changes.
    if (it != titleColors_.end() && it->second == color) {
        return;
    }
    titleColors_[state] = color;
    announce(ViewChange::Content);
}

Color Button::titleColorForState(ControlState state) const {
    const auto it = titleColors_.find(state);
    return it != titleColors_.end() ? it->second : titleColors_.at(ControlState::Normal);
}

void Button::setImage(std::shared_ptr<const Image> image) {
    if (image != image_) {
        image_ = std::move(image);
        announce(ViewChange::Content);
    }
}

void Button::setTintColor(Color color) {
    if (!(color == tintColor_)) {
        tintColor_ = color;
        announce(ViewChange::Content);
    }
}

Size Button::titleSize() const {
    return Font::systemFontOfSize(titleFontSize_).sizeOfText(title_);
}

}  // namespace vellora::platform
