/*
 * Lays out one list row: a label shifted right by its level, over a background that shows the
 * selection. The indentation setters just ask for layout, and layoutSubviews() turns level and
 * width into the label's frame. Preparing for reuse clears selection, level and text but keeps the
 * indentation width.
 */
#include "platform/ui/ListViewCell.h"

#include <algorithm>
#include <cmath>

namespace vellora::platform {

ListViewCell::ListViewCell(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)), textLabel_(std::make_shared<Label>()) {
    setBackgroundColor(Color::white());
    setUserInteractionEnabled(false);  // the list takes the touches
    textLabel_->setFontSize(17);
    addSubview(textLabel_);
}

void ListViewCell::setIndentationLevel(std::int64_t level) {
    level = std::max<std::int64_t>(0, level);
    if (level != indentationLevel_) {
        indentationLevel_ = level;
        setNeedsLayout();
    }
}

void ListViewCell::setIndentationWidth(double width) {
    // Zero is accepted and lines up all levels; negative, infinite and NaN widths are ignored.
    if (std::isfinite(width) && width >= 0 && width != indentationWidth_) {
        indentationWidth_ = width;
        setNeedsLayout();
    }
}

void ListViewCell::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        setBackgroundColor(selected ? Color{0.85, 0.85, 0.85, 1} : Color::white());
    }
}

void ListViewCell::prepareForReuse() {
    setSelected(false);
    setIndentationLevel(0);
    textLabel_->setText("");
}

void ListViewCell::layoutSubviews() {
    const Rect b = bounds();
    // A deep level must not push the label out of the row (hostile outlines nest deep).
    const double indent =
        std::min(kTextInset + indentationWidth_ * static_cast<double>(indentationLevel_),
                 std::max(kTextInset, b.width() / 2));
    // In a row 320 wide with steps of 10, level 3 gives an indent of 45 and a label 260 wide.
    // Level 100 would give 1015, but half the row caps it at 160, leaving 145. A row 20 wide keeps
    // the inset of 15 and gets a label of width 0.
    textLabel_->setFrame(
        Rect{{indent, 0}, {std::max(0.0, b.width() - indent - kTextInset), b.height()}});
}

}  // namespace vellora::platform
