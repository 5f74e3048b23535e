/*
 * Holds the text and style of a one-line label and works out the font size that fits its width.
 * The setters store a value and announce it only if it differs from the old one. The fitted size
 * is not cached: it comes from the current bounds, text and settings at each call, so a resize
 * leaves nothing stale here.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace vellora::platform {

Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void Label::changed() {
    announce(ViewChange::Content);
}

void Label::setText(std::string text) {
    if (text != text_) {
        text_ = std::move(text);
        changed();
    }
}

void Label::setFontSize(double pointSize) {
    // A size that is NaN, infinite, zero or negative is ignored and the old one stays, so the
    // fitting below starts from a positive size.
    if (std::isfinite(pointSize) && pointSize > 0 && pointSize != fontSize_) {
        fontSize_ = pointSize;
        changed();
    }
}

void Label::setTextColor(Color color) {
    if (!(color == textColor_)) {
        textColor_ = color;
        changed();
    }
}

void Label::setTextAlignment(TextAlignment alignment) {
    if (alignment != alignment_) {
        alignment_ = alignment;
        changed();
    }
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    if (adjusts != adjusts_) {
        adjusts_ = adjusts;
        changed();
    }
}

void Label::setMinimumScaleFactor(double scale) {
    // Clamping lets NaN through, and NaN differs from everything, so it is turned away first.
    // Infinities clamp to 0 or 1.
    if (std::isnan(scale)) {
        return;
    }
    scale = std::clamp(scale, 0.0, 1.0);
    if (scale != minimumScale_) {
        minimumScale_ = scale;
        changed();
    }
}

void Label::setShadowColor(std::optional<Color> color) {
    if (color != shadowColor_) {
        shadowColor_ = color;
        changed();
    }
}

void Label::setShadowOffset(Size offset) {
    if (!(offset == shadowOffset_)) {
        shadowOffset_ = offset;
        changed();
    }
}

double Label::fittedFontSize() const {
    const double width = bounds().width();
    if (!adjusts_ || text_.empty() || width <= 0) {
        return fontSize_;
    }
    const double natural = Font::systemFontOfSize(fontSize_).sizeOfText(text_).width;
    if (natural <= width) {
        return fontSize_;
    }
    // Text width grows about linearly with the size; the minimum bounds it.
    const double minimum = fontSize_ * std::max(minimumScale_, 0.01);
    // At size 17, text 200 wide in a label 100 wide gets 8.5. With a minimum factor of 0.8 it
    // stops at 13.6 and is still too wide. A factor of 0 counts as 0.01, which keeps the size
    // above zero.
    return std::max(minimum, fontSize_ * width / natural);
}

Size Label::textSize() const {
    return Font::systemFontOfSize(fittedFontSize()).sizeOfText(text_);
}

}  // namespace vellora::platform
