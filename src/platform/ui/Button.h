#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace vellora::platform {

// A control showing a title or an image, centred. A state without its own title
// colour uses the normal one. The image is drawn as a template: its dark pixels take
// the tint colour (dimmed while disabled or highlighted), its white ones stay clear,
// so one symbolic image serves every state. Announces ViewChange::Content.
class Button : public Control {
  public:
    explicit Button(Rect frame = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    double titleFontSize() const { return titleFontSize_; }
    void setTitleFontSize(double pointSize);
    void setTitleColor(Color color, ControlState state);
    Color titleColorForState(ControlState state) const;
    Color currentTitleColor() const { return titleColorForState(state()); }

    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);
    Color tintColor() const { return tintColor_; }
    void setTintColor(Color color);

    // The title's size in the title font.
    Size titleSize() const;

  private:
    std::string title_;
    double titleFontSize_ = 15;
    std::map<ControlState, Color> titleColors_;
    std::shared_ptr<const Image> image_;
    Color tintColor_{0, 0.478, 1, 1};
};

}  // namespace vellora::platform
