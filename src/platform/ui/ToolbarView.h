#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace vellora::platform {

// A bar of controls (buttons, labels, segmented controls as subviews) over a
// translucent background, with an optional one-point hairline just outside its
// bounds: below a bar at the top of the screen, above one at the bottom. The hairline
// is drawn by the presenter, outside the clipping of the bar itself.
class ToolbarView : public View {
  public:
    enum class HairlineEdge { None, Top, Bottom };

    explicit ToolbarView(Rect frame = {});

    HairlineEdge hairlineEdge() const { return hairlineEdge_; }
    void setHairlineEdge(HairlineEdge edge);
    Color hairlineColor() const { return hairlineColor_; }
    void setHairlineColor(Color color);
    // Where the hairline lies in the bar's superview (frame coordinates); empty for none.
    Rect hairlineFrame() const;

  private:
    HairlineEdge hairlineEdge_ = HairlineEdge::None;
    Color hairlineColor_{0.64, 0.64, 0.64, 0.94};
};

}  // namespace vellora::platform
