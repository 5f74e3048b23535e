#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/KeyboardView.h"

namespace vellora::platform {

// The simulated on-screen keyboard of a phone or tablet profile. It shows when an editable
// element of a web view takes focus (or the simulator's control asks) and hides when focus
// leaves: a KeyboardView at the front of the key window slides up from below the screen
// over AnimationDuration, announced by the will-show/did-show and will-hide/did-hide
// notifications (KeyboardNotifications.h) with its begin and end frames. A hide or show
// that comes while the other is on its way reverses it from where the model is; the
// earlier one's "did" notification is then never posted. The desktop profile has no
// on-screen keyboard: nothing shows there. Main thread only.
class Keyboard {
  public:
    static constexpr double AnimationDuration = 0.25;

    static Keyboard& shared();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Whether the current profile has an on-screen keyboard.
    static bool isAvailable();

    // Shown, or on its way up.
    bool isVisible() const { return visible_; }
    // The profile's keyboard height for the current orientation, plus the accessory bar
    // when it shows; 0 on the desktop.
    double height() const;
    // Where the keyboard lies when up, in screen coordinates: across the bottom.
    Rect shownFrame() const;

    void show();
    void hide();
    // The simulator's control.
    void toggle();
    // A web view's editable element took focus (true) or gave it up (false).
    void editableFocusChanged(bool focused);

    // One appearance for every text input; the view takes it at once.
    KeyboardAppearance appearance() const { return appearance_; }
    void setAppearance(KeyboardAppearance appearance);
    // The bar of form buttons above the keys (shown by default), which adds to the height.
    bool showsAccessoryBar() const { return showsAccessoryBar_; }
    void setShowsAccessoryBar(bool shows);

    // The keyboard's view while it is in a window, else null.
    std::shared_ptr<KeyboardView> view() const;

    // Hidden at once without notifications, default appearance, accessory bar shown.
    void resetForTesting();

  private:
    Keyboard() = default;

    void post(const char* name, const Rect& begin, const Rect& end, double duration);
    Rect hiddenFrame() const;

    bool visible_ = false;
    KeyboardAppearance appearance_ = KeyboardAppearance::Default;
    bool showsAccessoryBar_ = true;
    std::shared_ptr<KeyboardView> view_;
    // Tells a finished animation whether a later show or hide took over.
    std::uint64_t generation_ = 0;
};

}  // namespace vellora::platform
