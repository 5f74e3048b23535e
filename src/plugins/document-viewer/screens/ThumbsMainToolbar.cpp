#include "plugins/document-viewer/screens/ThumbsMainToolbar.h"

namespace vellora {

ThumbsMainToolbar::ThumbsMainToolbar(platform::Rect frame) : ToolbarView(frame) {
    setHairlineEdge(HairlineEdge::Bottom);
    setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth);
}

void ThumbsMainToolbar::doneButtonTapped(platform::Button& button) {
    if (const auto target = delegate.lock()) {
        target->tappedInToolbarDoneButton(*this, button);
    }
}

void ThumbsMainToolbar::showControlTapped(platform::SegmentedControl& control) {
    if (const auto target = delegate.lock()) {
        target->tappedInToolbarShowControl(*this, control);
    }
}

}  // namespace vellora
