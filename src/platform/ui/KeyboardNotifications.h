#pragma once

#include <optional>

#include "platform/ui/Geometry.h"

namespace vellora::platform {

struct Notification;

// Posted by Keyboard through NotificationCenter::defaultCenter(), on the main thread, with
// the Keyboard as the notification's object and a KeyboardNotificationInfo as its payload.
inline constexpr char UIKeyboardWillShowNotification[] = "UIKeyboardWillShowNotification";
inline constexpr char UIKeyboardDidShowNotification[] = "UIKeyboardDidShowNotification";
inline constexpr char UIKeyboardWillHideNotification[] = "UIKeyboardWillHideNotification";
inline constexpr char UIKeyboardDidHideNotification[] = "UIKeyboardDidHideNotification";

// The same values in the notification's userInfo, frames as {"x","y","width","height"}.
inline constexpr char UIKeyboardFrameBeginUserInfoKey[] = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr char UIKeyboardFrameEndUserInfoKey[] = "UIKeyboardFrameEndUserInfoKey";
inline constexpr char UIKeyboardAnimationDurationUserInfoKey[] =
    "UIKeyboardAnimationDurationUserInfoKey";

// Where the keyboard comes from and goes to, in screen coordinates, and how long it takes.
struct KeyboardNotificationInfo {
    Rect frameBegin;
    Rect frameEnd;
    double animationDuration = 0;

    // What a keyboard notification carries; nothing for any other notification.
    static std::optional<KeyboardNotificationInfo> from(const Notification& notification);
};

}  // namespace vellora::platform
