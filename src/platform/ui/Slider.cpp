#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

namespace vellora::platform {

Slider::Slider(Rect frame)
    : Control(frame),
      track_(std::make_shared<View>()),
      filled_(std::make_shared<View>()),
      thumb_(std::make_shared<View>()) {
    track_->setBackgroundColor(Color{1, 1, 1, 0.35});
    // With interaction off, hitTest passes over the parts and a touch lands on the slider itself.
    track_->setUserInteractionEnabled(false);
    filled_->setBackgroundColor(Color::white());
    filled_->setUserInteractionEnabled(false);
    thumb_->setBackgroundColor(Color::white());
    thumb_->setUserInteractionEnabled(false);
    // The parts join at the first layout: a view is not shared yet while it is built.
    setNeedsLayout();
}

void Slider::setValue(double value) {
    // std::clamp would let NaN through, and NaN would then spread into the frames.
    if (std::isnan(value)) {
        return;
    }
    value = std::clamp(value, minimum_, maximum_);
    if (value != value_) {
        value_ = value;
        setNeedsLayout();
        layoutIfNeeded();
        announce(ViewChange::Content);
    }
}

void Slider::setRange(double minimum, double maximum) {
    // std::clamp needs ordered bounds; equal ones are accepted and pin the value.
    if (std::isnan(minimum) || std::isnan(maximum) || maximum < minimum) {
        return;
    }
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = std::clamp(value_, minimum_, maximum_);
    setNeedsLayout();
    layoutIfNeeded();
    announce(ViewChange::Content);
}

bool Slider::keyPressed(Key key) {
    double direction = 0;
    if (key == Key::Right || key == Key::Up) {
        direction = 1;
    } else if (key == Key::Left || key == Key::Down) {
        direction = -1;
    } else {
        return false;
    }
    if (!isEnabled()) {
        return false;
    }
    const double before = value_;
    setValue(value_ + direction * (maximum_ - minimum_) * KeyStepFraction);
    if (value_ != before) {
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
    return true;
}

void Slider::layoutSubviews() {
    // Adding runs once, back to front, so the thumb covers the other two.
    if (thumb_->superview().get() != this) {
        addSubview(track_);
        addSubview(filled_);
        addSubview(thumb_);
    }
    const Rect b = bounds();
    const double usable = std::max(0.0, b.width() - ThumbSize);
    const double span = maximum_ - minimum_;
    const double fraction = span > 0 ? (value_ - minimum_) / span : 0;
    // At width 220 usable is 200; a value of 0.25 in 0 to 1 puts the thumb at 50 to 70 and ends
    // the filled part at 60, under its centre.
    const double thumbX = usable * fraction;
    const double trackHeight = 3;
    const double trackY = (b.height() - trackHeight) / 2;
    track_->setFrame(Rect{{ThumbSize / 2, trackY}, {usable, trackHeight}});
    filled_->setFrame(Rect{{ThumbSize / 2, trackY}, {thumbX, trackHeight}});
    thumb_->setFrame(Rect{{thumbX, (b.height() - ThumbSize) / 2}, {ThumbSize, ThumbSize}});
}

bool Slider::beginTracking(Point location) {
    trackTo(location);
    return true;
}

bool Slider::continueTracking(Point location) {
    trackTo(location);
    return true;
}

void Slider::trackTo(Point location) {
    const double usable = bounds().width() - ThumbSize;
    if (usable <= 0) {
        return;
    }
    // Reverses the layout: x 60 at width 220 gives (60 - 10) / 200 = 0.25.
    const double fraction = std::clamp((location.x - ThumbSize / 2) / usable, 0.0, 1.0);
    const double before = value_;
    setValue(minimum_ + fraction * (maximum_ - minimum_));
    // A finger held past an end keeps giving the same clamped value and sends nothing more.
    if (value_ != before) {
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
}

}  // namespace vellora::platform
