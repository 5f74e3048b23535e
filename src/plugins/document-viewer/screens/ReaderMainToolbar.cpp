/*
 * Carries taps and bookmark state between a toolbar and its weakly held delegate. A new bookmark
 * state goes into the mark button's tag at once, but the image is left alone while the bar is
 * hidden; showing the bar then draws it from the tag. Hiding and showing fade the alpha, and the
 * hidden flag decides whether either call has work to do. The tap handlers pass the bar and the
 * tapped control through one helper, which drops the call when the delegate is gone.
 */
#include "plugins/document-viewer/screens/ReaderMainToolbar.h"

namespace vellora {

ReaderMainToolbar::ReaderMainToolbar(platform::Rect frame) : ToolbarView(frame) {
    setHairlineEdge(HairlineEdge::Bottom);
    setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth);
}

void ReaderMainToolbar::setBookmarkState(bool state) {
    if (!markButton_) {
        return;
    }
    const int value = state ? 1 : 0;
    // The unknown tag differs from both 0 and 1, so the first state set after it counts as a
    // change even when it is false.
    if (value != markButton_->tag()) {
        if (!isHidden()) {
            markButton_->setImage(state ? markImageY_ : markImageN_);
        }
        markButton_->setTag(value);
    }
    markButton_->setEnabled(true);
}

void ReaderMainToolbar::updateBookmarkImage() {
    if (!markButton_) {
        return;
    }
    if (markButton_->tag() != kUnknownBookmarkState) {
        markButton_->setImage(markButton_->tag() == 1 ? markImageY_ : markImageN_);
    }
    markButton_->setEnabled(true);
}

void ReaderMainToolbar::hideToolbar() {
    if (isHidden()) {
        return;
    }
    // The fade holds the bar strongly and the completion weakly. The hidden flag is set after the
    // fade, since a bar hidden first would vanish at once.
    const auto self = std::static_pointer_cast<ReaderMainToolbar>(shared_from_this());
    std::weak_ptr<ReaderMainToolbar> weak = self;
    View::animateWithDuration(
        kHideDuration, [self] { self->setAlpha(0); },
        [weak](bool) {
            if (const auto bar = weak.lock()) {
                bar->setHidden(true);
            }
        });
}

void ReaderMainToolbar::showToolbar() {
    if (!isHidden()) {
        return;
    }
    // The image has to catch up before the bar appears, as the state may have changed while it was
    // hidden.
    updateBookmarkImage();
    setHidden(false);
    const auto self = shared_from_this();
    View::animateWithDuration(kHideDuration, [self] { self->setAlpha(1); });
}

namespace {

template <typename Call>
void tell(const std::weak_ptr<ReaderMainToolbarDelegate>& weak, Call call) {
    if (const auto delegate = weak.lock()) {
        call(*delegate);
    }
}

}  // namespace

void ReaderMainToolbar::doneButtonTapped(platform::Button& button) {
    tell(delegate, [&](auto& d) { d.tappedInToolbarDoneButton(*this, button); });
}
void ReaderMainToolbar::thumbsButtonTapped(platform::Button& button) {
    tell(delegate, [&](auto& d) { d.tappedInToolbarThumbsButton(*this, button); });
}
void ReaderMainToolbar::exportButtonTapped(platform::Button& button) {
    tell(delegate, [&](auto& d) { d.tappedInToolbarExportButton(*this, button); });
}
void ReaderMainToolbar::printButtonTapped(platform::Button& button) {
    tell(delegate, [&](auto& d) { d.tappedInToolbarPrintButton(*this, button); });
}
void ReaderMainToolbar::emailButtonTapped(platform::Button& button) {
    tell(delegate, [&](auto& d) { d.tappedInToolbarEmailButton(*this, button); });
}
void ReaderMainToolbar::markButtonTapped(platform::Button& button) {
    tell(delegate, [&](auto& d) { d.tappedInToolbarMarkButton(*this, button); });
}
void ReaderMainToolbar::showControlTapped(platform::SegmentedControl& control) {
    tell(delegate, [&](auto& d) { d.tappedInToolbarShowControl(*this, control); });
}

}  // namespace vellora
