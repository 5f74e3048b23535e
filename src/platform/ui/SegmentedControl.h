#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace vellora::platform {

// A row of equally wide segments, each a title or a (template) image, at most one
// selected. Lifting a touch inside an enabled segment other than the selected one
// selects it and sends ValueChanged; setting the index in code sends nothing.
// Announces ViewChange::Content.
class SegmentedControl : public Control {
  public:
    static constexpr int NoSegment = -1;

    struct Segment {
        std::string title;
        std::shared_ptr<const Image> image;
        bool enabled = true;
    };

    explicit SegmentedControl(Rect frame = {});
    // One segment per item; an item with an image shows the image.
    SegmentedControl(Rect frame, std::vector<Segment> segments);

    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    const std::vector<Segment>& segments() const { return segments_; }

    int selectedSegmentIndex() const { return selected_; }
    // An index out of range selects none.
    void setSelectedSegmentIndex(int index);
    bool isEnabledForSegmentAtIndex(int index) const;
    // A disabled selected segment stays selected (as set in code).
    void setEnabledForSegmentAtIndex(bool enabled, int index);
    // The segment under a point in the control's bounds, or NoSegment.
    int segmentAtPoint(Point location) const;
    Rect frameForSegment(int index) const;

    // Focused, Left and Right select the enabled segment before or after the selected
    // one, Space and Return the next one round; a new selection sends ValueChanged.
    bool keyPressed(Key key) override;

    Color tintColor() const { return tintColor_; }
    void setTintColor(Color color);

  protected:
    void endTracking(Point location) override;

  private:
    // The nearest enabled segment from the selected one in a direction, or NoSegment.
    int enabledSegmentFrom(int step, bool wrap) const;

    std::vector<Segment> segments_;
    int selected_ = NoSegment;
    Color tintColor_{0, 0.478, 1, 1};
};

}  // namespace vellora::platform
