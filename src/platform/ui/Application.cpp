/*
 * Keeps the state of the one application object and drives it through the simulate methods: life
 * cycle, rotation, screen size, touches and keys. Windows are held weakly and report being shown
 * or hidden; the key window's chain of presented controllers then decides orientation, status bar
 * and where input goes. Changes are announced through NotificationCenter, with observers running
 * in the middle of a step, so the order of state changes and posts matters. A touch lives in
 * touch_ from down to up or cancel, and recognizers may end it at any point between.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AnimationClock.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

// A controller, its children and what it presents, each before what it contains.
void collectControllers(const std::shared_ptr<ViewController>& controller,
                        std::vector<std::shared_ptr<ViewController>>& into) {
    // Ends the recursion, since a controller that presents nothing passes null here.
    if (!controller) {
        return;
    }
    into.push_back(controller);
    for (const auto& child : controller->childViewControllers()) {
        collectControllers(child, into);
    }
    collectControllers(controller->presentedViewController(), into);
}

}  // namespace

Application& Application::shared() {
    static Application application;
    return application;
}

Application::Application() : supportedOrientations_(InterfaceOrientationMask::All) {
}

void Application::post(const char* name) {
    NotificationCenter::defaultCenter().postNotificationName(name, this);
}

// The result runs from bottom to top. The stable sort keeps the order of showing within a level: A
// (level 0), B (level 1), C (level 0), shown in that order, come out as A, C, B.
std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> visible;
    for (const auto& weakWindow : windows_) {
        auto window = weakWindow.lock();
        if (window && !window->isHidden()) {
            visible.push_back(std::move(window));
        }
    }
    std::stable_sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) {
        return a->windowLevel() < b->windowLevel();
    });
    return visible;
}

void Application::windowDidShow(const std::shared_ptr<Window>& window) {
    // Removing the earlier entry keeps each window in the list once, so showing it again raises
    // it.
    std::erase_if(windows_, [&](const auto& w) { return w.expired() || w.lock() == window; });
    windows_.push_back(window);  // the latest shown lies above its level's others
}

void Application::windowDidHide(Window& window) {
    if (keyWindow_.lock().get() != &window) {
        return;
    }
    // The key role passes to the topmost window still shown.
    keyWindow_.reset();
    window.keyStateChanged();
    // The window must already count as hidden by now, or it could be picked again as the topmost
    // one.
    const auto visible = windows();
    if (!visible.empty()) {
        makeKey(visible.back());
    }
}

void Application::makeKey(const std::shared_ptr<Window>& window) {
    // Locked before the member is overwritten, so the window losing the role can still be told,
    // after the new key window is in place.
    const auto old = keyWindow_.lock();
    if (old == window) {
        return;
    }
    keyWindow_ = window;
    if (old) {
        old->keyStateChanged();
    }
    window->keyStateChanged();
    // Both the allowed orientations and the status bar come from the key window's controllers, so
    // a new key window means deciding both again.
    turnToAllowedOrientation();
    applyStatusBarAppearance();
}

// Intersects the application's mask with that of the topmost presented controller. Without a key
// window or root controller the application's mask stands alone.
unsigned Application::allowedOrientations() const {
    unsigned allowed = supportedOrientations_;
    if (const auto key = keyWindow()) {
        auto top = key->rootViewController();
        while (top && top->presentedViewController()) {
            top = top->presentedViewController();
        }
        if (top) {
            allowed &= top->supportedInterfaceOrientations();
        }
    }
    return allowed;
}

void Application::turnToAllowedOrientation() {
    const auto key = keyWindow();
    const unsigned allowed = allowedOrientations();
    // An empty intersection leaves the interface as it is, because no orientation would satisfy
    // both sides.
    if (terminated_ || !key || !key->rootViewController() || allowed == 0 ||
        (allowed & InterfaceOrientationMask::of(interfaceOrientation())) != 0) {
        return;
    }
    auto top = key->rootViewController();
    while (top->presentedViewController()) {
        top = top->presentedViewController();
    }
    // The controller's preference counts only if it is allowed. With just the two landscape
    // orientations allowed and Portrait preferred, the loop settles on LandscapeRight, the first
    // match in its order.
    InterfaceOrientation target = top->preferredInterfaceOrientationForPresentation();
    if ((allowed & InterfaceOrientationMask::of(target)) == 0) {
        for (const auto o :
             {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight,
              InterfaceOrientation::LandscapeLeft, InterfaceOrientation::PortraitUpsideDown}) {
            if ((allowed & InterfaceOrientationMask::of(o)) != 0) {
                target = o;
                break;
            }
        }
    }
    turnInterface(target);
}

void Application::turnInterface(InterfaceOrientation orientation) {
    auto& screen = Screen::main();
    // Frame and size are taken before the screen turns, since both are computed from the live
    // screen and could not be recovered afterwards.
    const Rect statusBarBefore = statusBarFrame();
    const Size oldSize = screen.bounds().size;
    screen.setInterfaceOrientation(orientation);
    // A turn that leaves the size unchanged still sets the window frames but announces no size
    // transition to the controllers.
    fitWindowsToScreen(screen.bounds().size != oldSize, statusBarBefore);
    post(VelloraApplicationInterfaceOrientationDidChangeNotification);
}

void Application::applyStatusBarAppearance() {
    const auto key = keyWindow();
    std::shared_ptr<ViewController> chosen;
    // The walk does not stop at the first match, so the controller presented last among those that
    // want a say wins. If none does, style and visibility stay as they were.
    for (auto c = key ? key->rootViewController() : nullptr; c; c = c->presentedViewController()) {
        if (c->wantsStatusBarAppearance()) {
            chosen = c;
        }
    }
    if (chosen) {
        setStatusBarStyle(chosen->preferredStatusBarStyle());
        setStatusBarHidden(chosen->prefersStatusBarHidden());
    }
}

void Application::setStatusBarHidden(bool hidden) {
    if (hidden == statusBarHidden_) {
        return;
    }
    const Rect before = statusBarFrame();
    statusBarHidden_ = hidden;
    post(VelloraApplicationStatusBarHiddenDidChangeNotification);
    // The frame may be unchanged: in landscape, on a profile that hides the bar there, it is empty
    // before and after, and only the first notification goes out.
    postStatusBarFrameChangeIfNeeded(before);
}

Rect Application::statusBarFrame() const {
    const auto& screen = Screen::main();
    const auto& profile = screen.profile();
    // An empty rectangle stands for no visible bar, which simulateStatusBarTap relies on to refuse
    // the tap.
    if (statusBarHidden_ || profile.statusBarHeight <= 0 ||
        (isLandscape(screen.interfaceOrientation()) && profile.statusBarHiddenInLandscape)) {
        return Rect{};
    }
    return Rect{{0, 0}, {screen.bounds().width(), profile.statusBarHeight}};
}

void Application::postStatusBarFrameChangeIfNeeded(const Rect& before) {
    if (statusBarFrame() != before) {
        post(UIApplicationDidChangeStatusBarFrameNotification);
    }
}

InterfaceOrientation Application::interfaceOrientation() const {
    return Screen::main().interfaceOrientation();
}

bool Application::mayOpenURL(const std::string& url) const {
    const auto parsed = URL::URLWithString(url);
    if (!parsed || parsed->scheme().empty()) {
        return false;
    }
    std::string scheme = parsed->scheme();
    // Lowers ASCII letters only, whatever the locale, so "HTTPS" matches "https" in the sets
    // below.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    static const std::set<std::string> kNever = {"file",       "javascript", "data",
                                                 "blob",       "about",      "vbscript",
                                                 "filesystem", "resource",   "view-source"};
    // Checked before the intent filter, so a filter cannot admit these schemes.
    if (kNever.contains(scheme)) {
        return false;
    }
    static const std::set<std::string> kAlways = {"http", "https", "mailto", "tel"};
    // The filter is asked only about schemes outside both sets and sees the URL as given; without
    // a filter, just the four listed ones pass.
    return kAlways.contains(scheme) || (intentFilter_ && intentFilter_(url));
}

void Application::openURL(std::string url, std::function<void(bool success)> completion) {
    bool opened = false;
    if (mayOpenURL(url)) {
        // Recorded before the opener runs, so a request is listed even when no opener is set or it
        // fails; refused URLs are not listed.
        openURLRequests_.push_back(url);
        opened = urlOpener_ ? urlOpener_(url) : false;
    } else {
        Log::format(
            "Application: '{}' is not handed to another application: only web and intent URLs "
            "are",
            url);
    }
    if (completion) {
        // The result is fixed now but delivered from the main queue, so the completion does not
        // run inside openURL, even for a refusal.
        MainQueue::post([completion = std::move(completion), opened] { completion(opened); });
    }
}

void Application::simulateFinishLaunching() {
    if (terminated_ || launched_) {
        return;
    }
    // Set before posting, so an observer that calls this again does not cause a second
    // notification.
    launched_ = true;
    post(UIApplicationDidFinishLaunchingNotification);
}

void Application::simulateResignActive() {
    if (terminated_ || state_ != ApplicationState::Active) {
        return;
    }
    // Posted while the state is still Active: observers of a "will" notification see the old
    // state, those of a "did" notification the new one.
    post(UIApplicationWillResignActiveNotification);
    state_ = ApplicationState::Inactive;
}

void Application::simulateEnterBackground() {
    if (terminated_) {
        return;
    }
    // The background is reached only through Inactive, so an active application posts
    // WillResignActive first and DidEnterBackground second.
    if (state_ == ApplicationState::Active) {
        simulateResignActive();
    }
    if (state_ != ApplicationState::Inactive) {
        return;
    }
    state_ = ApplicationState::Background;
    post(UIApplicationDidEnterBackgroundNotification);
}

void Application::simulateEnterForeground() {
    if (terminated_ || state_ != ApplicationState::Background) {
        return;
    }
    post(UIApplicationWillEnterForegroundNotification);
    // Coming to the foreground ends in Inactive; simulateBecomeActive does the last step.
    state_ = ApplicationState::Inactive;
}

void Application::simulateBecomeActive() {
    if (terminated_) {
        return;
    }
    // From the background this posts WillEnterForeground, then DidBecomeActive, as the call moves
    // the state to Inactive, which the next check requires.
    if (state_ == ApplicationState::Background) {
        simulateEnterForeground();
    }
    if (state_ != ApplicationState::Inactive) {
        return;
    }
    state_ = ApplicationState::Active;
    post(UIApplicationDidBecomeActiveNotification);
}

void Application::simulateTerminate() {
    if (terminated_) {
        return;
    }
    // Must precede setting terminated_, which would turn this step into a no-op. Saving the
    // defaults comes last, so that values written by observers of either notification are
    // included.
    simulateEnterBackground();
    post(UIApplicationWillTerminateNotification);
    terminated_ = true;
    // What the application changed up to its last moment is kept.
    UserDefaults::synchronizeAll();
}

void Application::simulateMemoryWarning() {
    if (terminated_) {
        return;
    }
    post(UIApplicationDidReceiveMemoryWarningNotification);
    // Hidden windows take part too. Collecting first keeps every controller alive and the walk
    // undisturbed if a handler dismisses or adds controllers.
    std::vector<std::shared_ptr<ViewController>> controllers;
    for (const auto& weakWindow : windows_) {
        if (auto window = weakWindow.lock()) {
            collectControllers(window->rootViewController(), controllers);
        }
    }
    for (const auto& controller : controllers) {
        controller->didReceiveMemoryWarning();
    }
}

bool Application::simulateRotate(InterfaceOrientation orientation) {
    auto& screen = Screen::main();
    if (terminated_ || orientation == screen.interfaceOrientation()) {
        return false;
    }
    if (const auto key = keyWindow()) {
        auto top = key->rootViewController();
        while (top && top->presentedViewController()) {
            top = top->presentedViewController();
        }
        // Only the topmost presented controller is asked. turnToAllowedOrientation skips this
        // question, so a required turn happens even where free rotation is refused.
        if (top && !top->shouldAutorotate()) {
            return false;
        }
    }
    if ((allowedOrientations() & InterfaceOrientationMask::of(orientation)) == 0) {
        return false;
    }
    turnInterface(orientation);
    return true;
}

bool Application::simulateScreenResize(Size size) {
    auto& screen = Screen::main();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (terminated_ || !(size.width > 0) || !(size.height > 0) || size == screen.bounds().size) {
        return false;
    }
    const Rect statusBarBefore = statusBarFrame();
    screen.setSize(size);
    fitWindowsToScreen(true, statusBarBefore);
    return true;
}

void Application::fitWindowsToScreen(bool announceTransition, const Rect& statusBarBefore) {
    const Rect bounds = Screen::main().bounds();
    // One snapshot serves both loops, so the windows told about the transition are the ones
    // resized, even if a controller shows or hides a window meanwhile.
    const auto shown = windows();
    if (announceTransition) {
        for (const auto& window : shown) {
            if (const auto root = window->rootViewController()) {
                // Controllers hear the new size while their windows still have the old frame.
                root->viewWillTransitionToSize(bounds.size);
            }
        }
    }
    for (const auto& window : shown) {
        window->setFrame(bounds);
    }
    postStatusBarFrameChangeIfNeeded(statusBarBefore);
}

std::shared_ptr<View> Application::simulateTouchDown(Point locationInWindow, int touches) {
    // A touch still under way is cancelled first, so its recognizers are finished before touch_ is
    // replaced.
    if (touch_) {
        cancelTouch();
    }
    const auto window = keyWindow();
    auto hit = window ? window->hitTest(locationInWindow) : nullptr;
    if (!hit) {
        return nullptr;
    }
    touch_ = std::make_unique<Touch>();
    touch_->view = hit;
    // Recognizers are gathered from the hit view outwards, innermost first. The list is fixed for
    // the whole touch, so one enabled later does not join it.
    for (auto view = hit; view; view = view->superview()) {
        for (const auto& recognizer : view->gestureRecognizers()) {
            if (recognizer->isEnabled()) {
                touch_->recognizers.push_back(recognizer);
            }
        }
    }
    // A copy, because a recognizer's handler can cancel the touch and destroy touch_ during the
    // loop.
    const auto recognizers = touch_->recognizers;
    for (const auto& recognizer : recognizers) {
        recognizer->deliverTouchesBegan(locationInWindow, std::max(1, touches));
    }
    // Checked again after the recognizers ran: the touch may be gone, or a recognized gesture may
    // have taken it from the view.
    if (touch_ && !touch_->viewCancelled) {
        hit->touchesBegan(locationInWindow);
    }
    return hit;
}

void Application::simulateTouchMove(Point locationInWindow) {
    if (!touch_) {
        return;
    }
    const auto recognizers = touch_->recognizers;
    const auto view = touch_->view;
    for (const auto& recognizer : recognizers) {
        recognizer->deliverTouchesMoved(locationInWindow);
    }
    if (touch_ && !touch_->viewCancelled) {
        view->touchesMoved(locationInWindow);
    }
}

void Application::simulateTouchUp(Point locationInWindow) {
    if (!touch_) {
        return;
    }
    const auto recognizers = touch_->recognizers;
    const auto view = touch_->view;
    for (const auto& recognizer : recognizers) {
        recognizer->deliverTouchesEnded(locationInWindow);
    }
    if (touch_ && !touch_->viewCancelled) {
        view->touchesEnded(locationInWindow);
    }
    // Moving empties touch_ before any recognizer is finished, so a recognition reported from
    // finishTouches finds no touch and is ignored. If a handler already ended the touch, null is
    // passed, which endTouch accepts.
    endTouch(std::move(touch_));
}

std::shared_ptr<View> Application::simulateTap(Point locationInWindow, int touches) {
    auto view = simulateTouchDown(locationInWindow, touches);
    // When nothing was hit there is no touch, and this call does nothing.
    simulateTouchUp(locationInWindow);
    return view;
}

namespace {

void collectScrollsToTop(const std::shared_ptr<View>& view,
                         std::vector<std::shared_ptr<ScrollView>>& into) {
    // A hidden view rules out its whole subtree, not just itself.
    if (view->isHidden()) {
        return;
    }
    if (auto scrollView = std::dynamic_pointer_cast<ScrollView>(view);
        scrollView && scrollView->scrollsToTop()) {
        into.push_back(std::move(scrollView));
    }
    for (const auto& subview : view->subviews()) {
        collectScrollsToTop(subview, into);
    }
}

}  // namespace

bool Application::simulateStatusBarTap() {
    const auto window = keyWindow();
    if (terminated_ || !window || statusBarFrame().isEmpty()) {
        return false;
    }
    std::vector<std::shared_ptr<ScrollView>> scrollViews;
    collectScrollsToTop(window, scrollViews);
    for (const auto& scrollView : scrollViews) {
        const auto delegate = scrollView->delegate();
        // A delegate's refusal spares only its own scroll view; the others still move.
        if (delegate && !delegate->scrollViewShouldScrollToTop(*scrollView)) {
            continue;
        }
        // The top lies above zero by the inset: with a top inset of 64 the offset becomes -64,
        // while the horizontal offset is kept.
        scrollView->setContentOffset(
            {scrollView->contentOffset().x, -scrollView->contentInset().top}, true);
    }
    return true;
}

bool Application::simulateKeyPress(Key key) {
    const auto window = keyWindow();
    if (terminated_ || !window) {
        return false;
    }
    if (key == Key::Tab || key == Key::BackTab) {
        // Tab keys end here even if the focus cannot move; neither the focused control nor a
        // controller is offered them.
        return window->moveFocus(key == Key::BackTab);
    }
    // The focused control comes first, and only a key it does not take goes on to the topmost
    // presented controller.
    if (const auto focused = window->focusedControl(); focused && focused->keyPressed(key)) {
        return true;
    }
    auto top = window->rootViewController();
    while (top && top->presentedViewController()) {
        top = top->presentedViewController();
    }
    return top && top->keyPressed(key);
}

void Application::cancelTouch() {
    if (!touch_) {
        return;
    }
    const auto recognizers = touch_->recognizers;
    const auto view = touch_->view;
    for (const auto& recognizer : recognizers) {
        recognizer->deliverTouchesCancelled();
    }
    // A view that already lost the touch to a gesture is not told a second time.
    if (touch_ && !touch_->viewCancelled) {
        view->touchesCancelled();
    }
    endTouch(std::move(touch_));
}

void Application::endTouch(std::unique_ptr<Touch> touch) {
    if (!touch) {
        return;
    }
    for (const auto& recognizer : touch->recognizers) {
        recognizer->finishTouches();
    }
}

void Application::gestureRecognized(GestureRecognizer& recognizer) {
    if (!touch_) {
        return;
    }
    const auto recognizers = touch_->recognizers;
    // A recognizer outside the current touch must not make that touch's recognizers fail.
    if (std::none_of(recognizers.begin(), recognizers.end(),
                     [&](const auto& r) { return r.get() == &recognizer; })) {
        return;
    }
    for (const auto& other : recognizers) {
        if (other.get() != &recognizer) {
            other->failBecauseAnotherRecognized();
        }
    }
    // touch_ is tested again because a failing recognizer may have ended the touch. The flag is
    // set before the view is told, so a nested recognition cannot cancel it twice.
    if (touch_ && recognizer.cancelsTouchesInView() && !touch_->viewCancelled) {
        touch_->viewCancelled = true;
        touch_->view->touchesCancelled();
    }
}

void Application::resetForTesting() {
    // Goes first, so that no completion from before the reset can run against the fresh state.
    AnimationClock::cancelAll();
    // Drops the touch without telling its view or recognizers. The members below are likewise set
    // directly, so the reset posts none of the notifications their setters would.
    touch_.reset();
    state_ = ApplicationState::Inactive;
    launched_ = false;
    terminated_ = false;
    windows_.clear();
    keyWindow_.reset();
    statusBarHidden_ = false;
    statusBarStyle_ = StatusBarStyle::Default;
    networkActivityIndicatorVisible_ = false;
    supportedOrientations_ = InterfaceOrientationMask::All;
    openURLRequests_.clear();
    intentFilter_ = nullptr;
    urlOpener_ = {};
    Screen::main().reset();
    Keyboard::shared().resetForTesting();
}

}  // namespace vellora::platform
