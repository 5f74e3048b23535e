#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/ui/Label.h"
#include "plugins/document-viewer/screens/ThumbsMainToolbar.h"

namespace vellora {

// The navigation toolbar laid out from the viewer options: close button on the left,
// the thumbnails / bookmarks / outline control on the right, the title between them on
// tablets. The mode starts as last chosen (user default
// "NavigationViewLastSelectedMode"), unless that mode is switched off.
class TDVThumbsMainToolbar : public ThumbsMainToolbar {
  public:
    static constexpr const char* kLastSelectedModeKey = "NavigationViewLastSelectedMode";

    // Factory: a new, laid-out bar, in a shared pointer.
    static std::shared_ptr<TDVThumbsMainToolbar> initWithFrame(platform::Rect frame,
                                                               const std::string& title,
                                                               const platform::Json& options);
    explicit TDVThumbsMainToolbar(platform::Rect frame);

    // 0 thumbnails, 1 bookmarks, 2 outline.
    std::int64_t lastSelected() const { return lastSelected_; }
    const std::shared_ptr<platform::SegmentedControl>& showControl() const { return showControl_; }
    const std::shared_ptr<platform::Button>& doneButton() const { return doneButton_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }

  private:
    void build(const std::string& title, const platform::Json& options);

    std::int64_t lastSelected_ = 0;
    std::shared_ptr<platform::SegmentedControl> showControl_;
    std::shared_ptr<platform::Button> doneButton_;
    std::shared_ptr<platform::Label> titleLabel_;
};

}  // namespace vellora
