#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/KeyPress.h"

namespace vellora::platform {

class GestureRecognizer;
class View;
class Window;

enum class ApplicationState { Active, Inactive, Background };

enum class StatusBarStyle { Default = 0, LightContent = 1, DarkContent = 3 };

// The running application as the UI model sees it: its state, windows, status bar
// and orientation, plus the simulator's operations that stand in for what a phone
// would do on its own. State changes post their notifications
// (ApplicationNotifications.h) synchronously through
// NotificationCenter::defaultCenter(), with this object as the notification's
// object, in the phone's order:
//   active -> inactive      WillResignActive (state still Active while it is heard)
//   inactive -> background  DidEnterBackground (state already Background)
//   background -> inactive  WillEnterForeground (state still Background)
//   inactive -> active      DidBecomeActive (state already Active)
// An operation that skips a step takes that step first; one that does not apply
// to the current state does nothing. Main thread only.
class Application {
  public:
    using URLOpener = std::function<bool(const std::string& url)>;

    static Application& shared();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Inactive until the shell makes it active.
    ApplicationState state() const { return state_; }
    bool isTerminated() const { return terminated_; }

    // Visible windows, back to front: by window level, then in the order shown.
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }

    bool statusBarHidden() const { return statusBarHidden_; }
    // Posts VelloraApplicationStatusBarHiddenDidChangeNotification when the value changes,
    // then UIApplicationDidChangeStatusBarFrameNotification when the frame changes.
    void setStatusBarHidden(bool hidden);
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }
    // Across the top of the screen with the profile's height; empty when hidden,
    // when the profile has no status bar, or in landscape on a phone.
    Rect statusBarFrame() const;

    // The status bar's network activity indicator: shown while the application has
    // network work in flight (NetworkActivityIndicator counts it).
    bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
    void setNetworkActivityIndicatorVisible(bool visible) {
        networkActivityIndicatorVisible_ = visible;
    }

    // The orientations the application allows at all (mask); all four by default.
    unsigned supportedInterfaceOrientations() const { return supportedOrientations_; }
    void setSupportedInterfaceOrientations(unsigned mask) { supportedOrientations_ = mask; }
    InterfaceOrientation interfaceOrientation() const;

    // Records the request and hands it to the opener; the completion hears, in the
    // next main-loop turn, whether it was opened. Without an opener nothing opens
    // (false). The GTK layer installs the real opener.
    // Only web and intent URLs leave the application: http(s), mailto and tel, and what
    // the intent filter allows; file, javascript, data, blob and about URLs never (a
    // local file or script would run in whatever program the desktop picks). A refused
    // URL is logged, not recorded, and answered false.
    void openURL(std::string url, std::function<void(bool success)> completion = {});
    // Whether openURL would hand the URL over.
    bool mayOpenURL(const std::string& url) const;
    // What, beyond the web's URLs, may be handed over (the application's allow-intent
    // list); none by default.
    void setIntentFilter(std::function<bool(const std::string& url)> allows) {
        intentFilter_ = std::move(allows);
    }
    const std::vector<std::string>& openURLRequests() const { return openURLRequests_; }
    void setURLOpener(URLOpener opener) { urlOpener_ = std::move(opener); }

    // Simulator operations.
    // Posts UIApplicationDidFinishLaunchingNotification, once.
    void simulateFinishLaunching();
    void simulateResignActive();
    // From Active, resigns first.
    void simulateEnterBackground();
    // Background to Inactive.
    void simulateEnterForeground();
    // From Background, enters the foreground first.
    void simulateBecomeActive();
    // Goes to the background first, then posts UIApplicationWillTerminateNotification;
    // every later simulator operation does nothing.
    void simulateTerminate();
    // Posts the notification, then calls didReceiveMemoryWarning on every window's
    // root view controller, the controllers it presents and their children.
    void simulateMemoryWarning();
    // Turns the interface when the orientation is allowed by the application and by
    // the key window's topmost presented (or root) view controller, which must also
    // want to autorotate. The screen's bounds change; root controllers hear
    // viewWillTransitionToSize, then every window takes the screen's bounds. Returns
    // whether the interface turned.
    bool simulateRotate(InterfaceOrientation orientation);
    // The screen takes this size in its current orientation (a desktop window the user
    // resized); root controllers hear viewWillTransitionToSize, then every window takes
    // the screen's bounds. Returns whether the size changed.
    bool simulateScreenResize(Size size);

    // One finger on the key window, in window coordinates. The touched view is the
    // window's hit test; its recognizers and those of its ancestors see the touch,
    // and so does the view itself unless a recognizer cancels it. A new touch-down
    // cancels a touch still down. Each returns the touched view, or null.
    // Two touches stand for the desktop's two-finger tap: the view and its recognizers
    // see one touch at the point, and the recognizers read numberOfTouches.
    std::shared_ptr<View> simulateTouchDown(Point locationInWindow, int touches = 1);
    void simulateTouchMove(Point locationInWindow);
    void simulateTouchUp(Point locationInWindow);
    // Down and up at once.
    std::shared_ptr<View> simulateTap(Point locationInWindow, int touches = 1);
    // A tap on the status bar: every shown scroll view of the key window that scrolls to
    // the top is asked (scrollViewShouldScrollToTop) and, when its delegate agrees, scrolls
    // to the top, animated. False, with nobody asked, while no status bar is shown.
    bool simulateStatusBarTap();
    // A key press in the key window: Tab and Shift+Tab move its focus among the controls
    // of the screen in front; another key goes to the focused control, then (unused) to
    // the topmost presented (or root) view controller. Returns whether it was handled
    // (unhandled keys stay with the page).
    bool simulateKeyPress(Key key);

    // Back to a fresh start: Inactive, no windows, phone screen in portrait, status
    // bar shown, no opener or requests, no touch, every animation dropped unheard, the
    // on-screen keyboard down.
    void resetForTesting();

  private:
    friend class Window;
    friend class GestureRecognizer;

    struct Touch {
        std::shared_ptr<View> view;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        bool viewCancelled = false;
    };

    Application();

    void post(const char* name);
    void windowDidShow(const std::shared_ptr<Window>& window);
    void windowDidHide(Window& window);
    void makeKey(const std::shared_ptr<Window>& window);
    // The key window's topmost controller that asked to drive the status bar sets it.
    void applyStatusBarAppearance();
    // Shown in an orientation that the application or the key window's topmost
    // controller does not take (an application that runs only in landscape, just
    // started), the interface turns to one they take.
    void turnToAllowedOrientation();
    unsigned allowedOrientations() const;
    void turnInterface(InterfaceOrientation orientation);
    void gestureRecognized(GestureRecognizer& recognizer);
    void cancelTouch();
    void endTouch(std::unique_ptr<Touch> touch);
    void postStatusBarFrameChangeIfNeeded(const Rect& before);
    // Every window takes the screen's bounds, its root told first when asked.
    void fitWindowsToScreen(bool announceTransition, const Rect& statusBarBefore);

    ApplicationState state_ = ApplicationState::Inactive;
    bool launched_ = false;
    bool terminated_ = false;
    std::vector<std::weak_ptr<Window>> windows_;  // in the order shown
    std::weak_ptr<Window> keyWindow_;
    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool networkActivityIndicatorVisible_ = false;
    unsigned supportedOrientations_;
    std::vector<std::string> openURLRequests_;
    URLOpener urlOpener_;
    std::function<bool(const std::string& url)> intentFilter_;
    std::unique_ptr<Touch> touch_;
};

}  // namespace vellora::platform
