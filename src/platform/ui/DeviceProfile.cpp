/*
 * Builds the fixed device descriptions and finds one by its name. Each factory starts from a
 * default-constructed profile and overwrites fields, so a field it leaves out keeps the header's
 * default. The lookup calls the factories in turn and compares the name each one sets, so that
 * string is the only key. Nothing is shared or cached: a caller gets its own value and may change
 * it.
 */
#include "platform/ui/DeviceProfile.h"

#include <algorithm>
#include <cctype>

namespace vellora::platform {
namespace {

constexpr const char* kSystemName = "Linux";
constexpr const char* kSystemVersion = "16.0";

// The size test must come first: this form of std::equal takes no end for b and would read past it
// if b were shorter.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // ASCII only: std::tolower follows the user's locale ("I" under Turkish).
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

}  // namespace

DeviceProfile DeviceProfile::phone() {
    DeviceProfile p;
    p.name = "phone";
    p.model = "Phone";
    p.idiom = UserInterfaceIdiom::Phone;
    p.screenSize = {390, 844};
    p.scale = 3;
    p.statusBarHeight = 47;
    p.statusBarHiddenInLandscape = true;
    p.safeAreaInsets = {47, 0, 34, 0};
    // Order is top, left, bottom, right: turned sideways, the 47 points move from the top to both
    // sides, since either side may hold the cutout.
    p.landscapeSafeAreaInsets = {0, 47, 21, 47};
    p.systemName = kSystemName;
    p.systemVersion = kSystemVersion;
    p.multitaskingSupported = true;
    p.keyboardHeight = 291;
    p.landscapeKeyboardHeight = 209;
    return p;
}

DeviceProfile DeviceProfile::tablet() {
    DeviceProfile p;
    p.name = "tablet";
    p.model = "Tablet";
    p.idiom = UserInterfaceIdiom::Pad;
    p.screenSize = {820, 1180};
    p.scale = 2;
    p.statusBarHeight = 24;
    p.statusBarHiddenInLandscape = false;
    p.safeAreaInsets = {24, 0, 20, 0};
    p.landscapeSafeAreaInsets = {24, 0, 20, 0};
    p.systemName = kSystemName;
    p.systemVersion = kSystemVersion;
    p.multitaskingSupported = true;
    p.keyboardHeight = 320;
    p.landscapeKeyboardHeight = 405;
    return p;
}

DeviceProfile DeviceProfile::desktop() {
    DeviceProfile p;
    p.name = "desktop";
    p.model = "Desktop";
    p.idiom = UserInterfaceIdiom::Desktop;
    p.screenSize = {1280, 800};
    p.scale = 1;
    p.statusBarHeight = 0;
    p.statusBarHiddenInLandscape = false;
    p.safeAreaInsets = {};
    p.landscapeSafeAreaInsets = {};
    p.systemName = kSystemName;
    p.systemVersion = kSystemVersion;
    p.multitaskingSupported = true;
    // Both keyboard heights are left at their default of 0.
    return p;
}

// "TABLET" fails against "phone" on length, then matches "tablet" letter by letter. An empty or
// unknown name gives nullopt.
std::optional<DeviceProfile> DeviceProfile::named(std::string_view name) {
    for (auto make : {&DeviceProfile::phone, &DeviceProfile::tablet, &DeviceProfile::desktop}) {
        DeviceProfile profile = make();
        if (equalsIgnoringCase(profile.name, name)) {
            return profile;
        }
    }
    return std::nullopt;
}

}  // namespace vellora::platform
