#pragma once

#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"

namespace vellora::platform {

// The simulated screen: the current device profile turned to the interface orientation.
// Main thread only.
class Screen {
  public:
    static Screen& main();

    // Origin 0,0; width and height swapped in landscape.
    Rect bounds() const;
    double scale() const { return profile_.scale; }
    const DeviceProfile& profile() const { return profile_; }
    // Windows are not resized: choose the profile before building windows.
    void setProfile(const DeviceProfile& profile) { profile_ = profile; }
    // The screen's size in the current orientation (a resizable desktop window); windows
    // are not resized here (Application::simulateScreenResize does that).
    void setSize(Size size);

    InterfaceOrientation interfaceOrientation() const { return orientation_; }
    // The application turns the screen (Application::simulateRotate); others only read it.
    void setInterfaceOrientation(InterfaceOrientation orientation) { orientation_ = orientation; }

    // The profile's safe area for the current orientation.
    EdgeInsets safeAreaInsets() const;

    // Phone profile in portrait.
    void reset();

  private:
    Screen();

    DeviceProfile profile_;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
};

}  // namespace vellora::platform
