#pragma once

#include "platform/ui/View.h"

namespace vellora::platform {

// How the keys look; the numbers are the ones pages and plug-ins use for them.
enum class KeyboardAppearance { Default = 0, Dark = 1, Light = 2 };

// The simulated on-screen keyboard: a grid of keys, with a bar of form buttons above it
// unless that is hidden. The presenter gives it its face; typing goes through the real
// keyboard, so the keys take no touches of their own. Main thread only.
class KeyboardView : public View {
  public:
    // Above the keys when shown.
    static constexpr double AccessoryBarHeight = 44;

    explicit KeyboardView(Rect frame = {});

    KeyboardAppearance appearance() const { return appearance_; }
    void setAppearance(KeyboardAppearance appearance);
    bool showsAccessoryBar() const { return showsAccessoryBar_; }
    void setShowsAccessoryBar(bool shows);

  private:
    KeyboardAppearance appearance_ = KeyboardAppearance::Default;
    bool showsAccessoryBar_ = false;
};

}  // namespace vellora::platform
