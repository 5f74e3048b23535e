#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

enum class UserInterfaceIdiom { Phone, Pad, Desktop };

// The device the UI model simulates: screen, scale, status bar and safe area.
// Sizes are points in portrait; Screen swaps them for landscape.
//
//            screen      scale  status bar            safe area (portrait / landscape)
//   phone    390 x 844   3      47 (none in landscape) 47,0,34,0 / 0,47,21,47
//   tablet   820 x 1180  2      24                     24,0,20,0 / 24,0,20,0
//   desktop  1280 x 800  1      none                   none
//
// The system version is above 11 so behaviour gated on older releases takes the
// current path everywhere.
struct DeviceProfile {
    std::string name;   // "phone", "tablet", "desktop"
    std::string model;  // "Phone", "Tablet", "Desktop"
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    Size screenSize;
    double scale = 1;
    double statusBarHeight = 0;
    bool statusBarHiddenInLandscape = false;
    EdgeInsets safeAreaInsets;           // portrait
    EdgeInsets landscapeSafeAreaInsets;  // either landscape orientation
    std::string systemName;
    std::string systemVersion;
    bool multitaskingSupported = true;
    // The on-screen keyboard's keys (without the accessory bar), portrait and landscape:
    // phone 291 / 209, tablet 320 / 405; the desktop has none (0).
    double keyboardHeight = 0;
    double landscapeKeyboardHeight = 0;

    static DeviceProfile phone();
    static DeviceProfile tablet();
    static DeviceProfile desktop();
    // "phone", "tablet" or "desktop", in any letter case.
    static std::optional<DeviceProfile> named(std::string_view name);

    bool operator==(const DeviceProfile&) const = default;
};

}  // namespace vellora::platform
