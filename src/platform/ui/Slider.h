#pragma once

#include <memory>

#include "platform/ui/Control.h"

namespace vellora::platform {

// A horizontal track with a thumb the finger drags: the value runs from the minimum at
// the left end to the maximum at the right. Built of plain views (track, filled part,
// thumb), so the presenter draws it without knowing it. A touch on the track jumps there;
// each move sends ValueChanged. Values outside the range are clamped, NaN ignored.
class Slider : public Control {
  public:
    static constexpr double ThumbSize = 20;

    explicit Slider(Rect frame = {});

    double value() const { return value_; }
    void setValue(double value);
    double minimumValue() const { return minimum_; }
    double maximumValue() const { return maximum_; }
    // A range with maximum below minimum is ignored; the value is clamped into a new range.
    void setRange(double minimum, double maximum);

    // Focused, the arrows move the value by a twentieth of the range (left and down
    // lower it), sending ValueChanged; Space and Return leave the key to the screen.
    static constexpr double KeyStepFraction = 0.05;
    bool keyPressed(Key key) override;

    const std::shared_ptr<View>& thumbView() const { return thumb_; }
    void layoutSubviews() override;

  protected:
    bool beginTracking(Point location) override;
    bool continueTracking(Point location) override;

  private:
    void trackTo(Point location);

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    std::shared_ptr<View> track_;
    std::shared_ptr<View> filled_;
    std::shared_ptr<View> thumb_;
};

}  // namespace vellora::platform
