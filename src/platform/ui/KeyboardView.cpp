/*
 * Holds the keyboard's appearance and bar setting for the presenter; a setter announces a change
 * only when the value differs, so show() can reapply both freely.
 */
#include "platform/ui/KeyboardView.h"

namespace vellora::platform {

KeyboardView::KeyboardView(Rect frame) : View(frame) {
}

void KeyboardView::setAppearance(KeyboardAppearance appearance) {
    if (appearance_ == appearance) {
        return;
    }
    appearance_ = appearance;
    announce(ViewChange::Content);
}

void KeyboardView::setShowsAccessoryBar(bool shows) {
    if (showsAccessoryBar_ == shows) {
        return;
    }
    showsAccessoryBar_ = shows;
    announce(ViewChange::Content);
}

}  // namespace vellora::platform
