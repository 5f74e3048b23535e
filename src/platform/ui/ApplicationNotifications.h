#pragma once

namespace vellora::platform {

// Posted by Application through NotificationCenter::defaultCenter(), on the main
// thread, with the Application as the notification's object.
inline constexpr char UIApplicationDidFinishLaunchingNotification[] =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr char UIApplicationWillResignActiveNotification[] =
    "UIApplicationWillResignActiveNotification";
inline constexpr char UIApplicationDidEnterBackgroundNotification[] =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr char UIApplicationWillEnterForegroundNotification[] =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr char UIApplicationDidBecomeActiveNotification[] =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr char UIApplicationWillTerminateNotification[] =
    "UIApplicationWillTerminateNotification";
inline constexpr char UIApplicationDidReceiveMemoryWarningNotification[] =
    "UIApplicationDidReceiveMemoryWarningNotification";
// The status bar's frame changed: shown, hidden, or turned with the interface.
inline constexpr char UIApplicationDidChangeStatusBarFrameNotification[] =
    "UIApplicationDidChangeStatusBarFrameNotification";
// The application's status-bar-hidden state changed (also where no status bar is drawn).
inline constexpr char VelloraApplicationStatusBarHiddenDidChangeNotification[] =
    "VelloraApplicationStatusBarHiddenDidChangeNotification";
// The interface turned; the screen's bounds and every window already follow it.
inline constexpr char VelloraApplicationInterfaceOrientationDidChangeNotification[] =
    "VelloraApplicationInterfaceOrientationDidChangeNotification";

}  // namespace vellora::platform
