#pragma once

#include "platform/ui/Control.h"

namespace vellora {

// The page bar's drag strip: value is the finger's x in points, kept within
// [0, width - 1]. Tracking lasts while the finger stays inside; each change of the
// value sends ValueChanged.
class ReaderTrackControl : public platform::Control {
  public:
    explicit ReaderTrackControl(platform::Rect frame);

    double value() const { return value_; }

    // Focused, the strip leaves every key to the viewer: its arrows turn the pages the
    // strip shows, and a tap's touch up would go to whatever page the finger last marked.
    bool keyPressed(platform::Key) override { return false; }

  protected:
    bool beginTracking(platform::Point location) override;
    bool continueTracking(platform::Point location) override;

  private:
    double limit(double x) const;

    double value_ = 0;
};

}  // namespace vellora
