/*
 * Stores the look of a bar and works out its hairline from the bar's frame, so the line follows
 * each move or resize without being stored. Both hairline setters announce Content when the value
 * really changes.
 */
#include "platform/ui/ToolbarView.h"

namespace vellora::platform {

ToolbarView::ToolbarView(Rect frame) : View(frame) {
    setBackgroundColor(Color{0.94, 0.94, 0.94, 0.94});
}

void ToolbarView::setHairlineEdge(HairlineEdge edge) {
    if (edge != hairlineEdge_) {
        hairlineEdge_ = edge;
        announce(ViewChange::Content);
    }
}

void ToolbarView::setHairlineColor(Color color) {
    if (!(color == hairlineColor_)) {
        hairlineColor_ = color;
        announce(ViewChange::Content);
    }
}

Rect ToolbarView::hairlineFrame() const {
    const Rect f = frame();
    switch (hairlineEdge_) {
        case HairlineEdge::Top:
            // For a bar at y 400 with height 44, Top gives y 399 and Bottom gives y 444.
            return Rect{{f.minX(), f.minY() - 1}, {f.width(), 1}};
        case HairlineEdge::Bottom:
            return Rect{{f.minX(), f.maxY()}, {f.width(), 1}};
        case HairlineEdge::None:
            break;
    }
    return Rect{};
}

}  // namespace vellora::platform
