/*
 * Slides one keyboard view up and down in the key window and posts the notifications around each
 * move. A show or hide flips the visible flag at once, takes a new generation number, posts its
 * "will" notification and then animates the view's frame. The completion compares its number with
 * the current one, so a move that was overtaken ends silently. Frames are worked out in screen
 * coordinates for the notifications and shifted by the window's origin for the view. Toggling,
 * focus changes and a change of the accessory bar all pass through show and hide.
 */
#include "platform/ui/Keyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AnimationClock.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

Json frameJson(const Rect& frame) {
    return Json{{"x", frame.minX()},
                {"y", frame.minY()},
                {"width", frame.width()},
                {"height", frame.height()}};
}

// Screen coordinates to the window's and back; a window usually fills the screen.
Point windowOrigin(const std::shared_ptr<Window>& window) {
    // Without a window the origin is zero, so the shifts between screen and window coordinates
    // change nothing.
    return window ? window->frame().origin : Point{};
}

}  // namespace

std::optional<KeyboardNotificationInfo> KeyboardNotificationInfo::from(
    const Notification& notification) {
    // The pointer form of any_cast gives null for a payload of another type, where the value form
    // would throw.
    if (const auto* info = std::any_cast<KeyboardNotificationInfo>(&notification.payload)) {
        return *info;
    }
    return std::nullopt;
}

Keyboard& Keyboard::shared() {
    static Keyboard keyboard;
    return keyboard;
}

bool Keyboard::isAvailable() {
    return Screen::main().profile().idiom != UserInterfaceIdiom::Desktop;
}

double Keyboard::height() const {
    if (!isAvailable()) {
        return 0;
    }
    const Screen& screen = Screen::main();
    const DeviceProfile& profile = screen.profile();
    const double keys = isLandscape(screen.interfaceOrientation()) ? profile.landscapeKeyboardHeight
                                                                   : profile.keyboardHeight;
    // With a profile height of 216 the bar's 44 make it 260. The result follows the current
    // orientation, so it is worked out anew at each call.
    return keys + (showsAccessoryBar_ ? KeyboardView::AccessoryBarHeight : 0);
}

Rect Keyboard::shownFrame() const {
    const Rect screen = Screen::main().bounds();
    const double h = height();
    // On a screen of 320 by 480 with a height of 260, the frame starts at y 220.
    return Rect{{0, screen.maxY() - h}, {screen.width(), h}};
}

Rect Keyboard::hiddenFrame() const {
    const Rect screen = Screen::main().bounds();
    // Same size as the shown frame, with its top at the screen's bottom edge, so a plain slide
    // changes just the y position.
    return Rect{{0, screen.maxY()}, {screen.width(), height()}};
}

std::shared_ptr<KeyboardView> Keyboard::view() const {
    // The view is kept after a hide for the next show, so holding one does not mean it is on
    // screen; its window tells.
    return view_ && view_->window() ? view_ : nullptr;
}

void Keyboard::show() {
    if (!isAvailable() || visible_) {
        return;
    }
    // Set before anything is posted, so an observer that calls show() from the will-show
    // notification returns at once instead of starting a second slide.
    visible_ = true;
    const std::uint64_t generation = ++generation_;
    const auto window = Application::shared().keyWindow();
    const Point origin = windowOrigin(window);
    if (!view_) {
        view_ = std::make_shared<KeyboardView>();
        view_->setUserInteractionEnabled(false);
    }
    // Settings made before the view existed are held in this object and reach it here.
    view_->setAppearance(appearance_);
    view_->setShowsAccessoryBar(showsAccessoryBar_);
    Rect begin = hiddenFrame();
    if (view_->superview() && view_->window() == window) {
        // Coming back while still on its way down: from where it is drawn now.
        const ViewAnimation* running = view_->activeAnimation(AnimatedProperty::Frame);
        const Rect now = running ? running->frameAt(AnimationClock::now()) : view_->frame();
        begin = now.offsetBy(origin.x, origin.y);
    } else {
        // A view in another window, or in none, starts from below the screen.
        view_->setFrame(begin.offsetBy(-origin.x, -origin.y));
    }
    // With no key window the view is not attached, yet will-show still goes out with the same
    // frames.
    if (window) {
        window->addSubview(view_);
    }
    const Rect end = shownFrame();
    post(UIKeyboardWillShowNotification, begin, end, AnimationDuration);
    View::animateWithDuration(
        AnimationDuration,
        [this, end, origin] { view_->setFrame(end.offsetBy(-origin.x, -origin.y)); },
        [this, generation, begin, end](bool) {
            // A later hide, show or reset has raised the number, and then this show must not
            // report that it finished.
            if (generation == generation_) {
                post(UIKeyboardDidShowNotification, begin, end, AnimationDuration);
            }
        });
}

void Keyboard::hide() {
    if (!visible_) {
        return;
    }
    visible_ = false;
    const std::uint64_t generation = ++generation_;
    // The view exists here: the flag is set in show(), which creates the view, and a reset clears
    // both.
    const auto window = view_->window();
    const Point origin = windowOrigin(window);
    const ViewAnimation* running = view_->activeAnimation(AnimatedProperty::Frame);
    const Rect now = running ? running->frameAt(AnimationClock::now()) : view_->frame();
    // Starts from where the view is drawn at this moment, which may be partway up. Without a
    // window there is no such place, so the full shown frame stands in.
    const Rect begin = window ? now.offsetBy(origin.x, origin.y) : shownFrame();
    const Rect end = hiddenFrame();
    post(UIKeyboardWillHideNotification, begin, end, AnimationDuration);
    View::animateWithDuration(
        AnimationDuration,
        [this, end, origin] { view_->setFrame(end.offsetBy(-origin.x, -origin.y)); },
        [this, generation, begin, end](bool) {
            // This guards the removal too: after a newer show() the same view is in use again, and
            // taking it out here would make the rising keyboard vanish.
            if (generation != generation_) {
                return;
            }
            view_->removeFromSuperview();
            post(UIKeyboardDidHideNotification, begin, end, AnimationDuration);
        });
}

void Keyboard::toggle() {
    // Goes by the flag, not by what is drawn, so toggling during a slide reverses it.
    if (visible_) {
        hide();
    } else {
        show();
    }
}

void Keyboard::editableFocusChanged(bool focused) {
    if (focused) {
        show();
    } else {
        hide();
    }
}

void Keyboard::setAppearance(KeyboardAppearance appearance) {
    appearance_ = appearance;
    if (view_) {
        view_->setAppearance(appearance);
    }
}

void Keyboard::setShowsAccessoryBar(bool shows) {
    if (showsAccessoryBar_ == shows) {
        return;
    }
    showsAccessoryBar_ = shows;
    if (view_) {
        view_->setShowsAccessoryBar(shows);
    }
    if (visible_) {
        // A new height: announced as the phone does, by showing again at the new frame.
        visible_ = false;
        // Clearing the flag gets past the early return in show(), and the new generation silences
        // the slide before. The new setting is already stored, so height() counts it: with keys of
        // 216, turning the bar off goes from a frame 260 high to one of 216.
        show();
    }
}

void Keyboard::resetForTesting() {
    // Pending completions must find their number stale, because the view pointer is null after
    // this and a hide's completion would use it.
    ++generation_;
    visible_ = false;
    appearance_ = KeyboardAppearance::Default;
    showsAccessoryBar_ = true;
    if (view_) {
        view_->removeFromSuperview();
    }
    view_.reset();
}

void Keyboard::post(const char* name, const Rect& begin, const Rect& end, double duration) {
    Notification notification;
    notification.name = name;
    notification.object = this;
    // The same values travel twice: typed here for from(), and as JSON below for readers that know
    // just the keys.
    notification.payload = KeyboardNotificationInfo{begin, end, duration};
    notification.userInfo = Json{{UIKeyboardFrameBeginUserInfoKey, frameJson(begin)},
                                 {UIKeyboardFrameEndUserInfoKey, frameJson(end)},
                                 {UIKeyboardAnimationDurationUserInfoKey, duration}};
    NotificationCenter::defaultCenter().postNotification(std::move(notification));
}

}  // namespace vellora::platform
