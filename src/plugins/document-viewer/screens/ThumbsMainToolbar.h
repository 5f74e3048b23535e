#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ToolbarView.h"

namespace vellora {

class ThumbsMainToolbar;

class ThumbsMainToolbarDelegate {
  public:
    virtual ~ThumbsMainToolbarDelegate() = default;
    virtual void tappedInToolbarDoneButton(ThumbsMainToolbar& toolbar,
                                           platform::Button& button) = 0;
    virtual void tappedInToolbarShowControl(ThumbsMainToolbar& toolbar,
                                            platform::SegmentedControl& control) = 0;
};

// The navigation view's toolbar: reports its close button and its mode control.
class ThumbsMainToolbar : public platform::ToolbarView {
  public:
    explicit ThumbsMainToolbar(platform::Rect frame);

    std::weak_ptr<ThumbsMainToolbarDelegate> delegate;

    void doneButtonTapped(platform::Button& button);
    void showControlTapped(platform::SegmentedControl& control);
};

}  // namespace vellora
