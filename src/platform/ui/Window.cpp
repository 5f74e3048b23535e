/*
 * Keeps a window's root controller, visibility and keyboard focus in step with each other.
 * Changing the root, showing or hiding drives the controllers' appearance transitions, each begin
 * matched by an end, with the view tree change of a new root falling between the two. Focus starts
 * from the view of the topmost presented controller, so presenting a screen takes the focus from
 * the page beneath it without any call here. The focused control is held weakly and tested again
 * whenever it is read.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace vellora::platform {
namespace {

// The root and the controllers presented over it, bottom to top.
std::vector<std::shared_ptr<ViewController>> presentationStack(
    const std::shared_ptr<ViewController>& root) {
    // Empty for a null root, otherwise at least the root itself, so callers test root_ before
    // calling back().
    std::vector<std::shared_ptr<ViewController>> stack;
    for (auto c = root; c; c = c->presentedViewController()) {
        stack.push_back(c);
    }
    return stack;
}

}  // namespace

Window::Window() : Window(Screen::main().bounds()) {
}

Window::Window(Rect frame) : View(frame) {
    setHidden(true);
}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == root_) {
        return;
    }
    // Read once, so that every begin below gets its matching end even if a callback shows or hides
    // the window.
    const bool visible = !isHidden();
    if (const auto old = root_) {
        // Taken before the callbacks run, so the same controllers get begin and end whatever those
        // callbacks do to the presentations.
        const auto stack = presentationStack(old);
        if (visible) {
            for (const auto& c : stack) {
                c->beginAppearanceTransition(false, false);
            }
        }
        if (old->isViewLoaded() && old->view()->superview().get() == this) {
            old->view()->removeFromSuperview();
        }
        // The did callbacks below already see no root controller in this window.
        root_.reset();
        if (visible) {
            for (const auto& c : stack) {
                c->endAppearanceTransition();
            }
        }
    }
    root_ = std::move(controller);
    if (root_) {
        // Loads the view if needed, so viewDidLoad runs before viewWillAppear. The frame is set
        // before the will callback too, while the view joins the window only after it.
        const auto controllerView = root_->view();
        controllerView->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                            AutoresizingMask::FlexibleHeight);
        controllerView->setFrame(bounds());
        if (visible) {
            root_->beginAppearanceTransition(true, false);
        }
        insertSubviewAtIndex(controllerView, 0);
        if (visible) {
            root_->endAppearanceTransition();
        }
    }
    announce(ViewChange::RootViewController);
    // Also reached with a null controller. Orientation and status bar follow the key window only,
    // so a root set in another window leaves them alone.
    if (isKeyWindow()) {
        Application::shared().turnToAllowedOrientation();
        Application::shared().applyStatusBarAppearance();
    }
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    // lock() gives null when no shared_ptr owns the window, where shared_from_this() would throw;
    // such a window does not become key.
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (self) {
        Application::shared().makeKey(self);
    }
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

// Without a root the whole window is the scope. A top controller whose view is not loaded gives
// null, meaning nothing can be focused; asking for focus must not load a view.
std::shared_ptr<View> Window::focusScope() const {
    if (!root_) {
        return std::const_pointer_cast<View>(shared_from_this());
    }
    const auto top = presentationStack(root_).back();
    return top->isViewLoaded() ? top->view() : nullptr;
}

namespace {

// Shown, visible and taking touches, as the hit test asks of the views it finds.
bool reachable(const View& view) {
    return !view.isHidden() && view.alpha() > 0.01 && view.isUserInteractionEnabled();
}

void collectFocusable(const std::shared_ptr<View>& view, const Rect& windowBounds,
                      std::vector<std::shared_ptr<Control>>& into) {
    // An unreachable view cuts off its whole subtree. A control that fails the next test, disabled
    // for instance, is merely left out and its subviews are still visited.
    if (!reachable(*view)) {
        return;
    }
    if (auto control = std::dynamic_pointer_cast<Control>(view);
        control && control->isEnabled() && control->canBecomeFocused() &&
        control->convertRectToView(control->bounds(), nullptr).intersects(windowBounds)) {
        into.push_back(std::move(control));
    }
    for (const auto& subview : view->subviews()) {
        collectFocusable(subview, windowBounds, into);
    }
}

}  // namespace

bool Window::canFocus(const Control& control, const View& scope) const {
    if (control.window().get() != this || !control.isDescendantOfView(&scope) ||
        !control.isEnabled() || !control.canBecomeFocused() ||
        !control.convertRectToView(control.bounds(), nullptr).intersects(bounds())) {
        return false;
    }
    // Climbs from the control up to and including the scope; one hidden, faded or untouchable view
    // on the way rules the control out.
    for (const View* view = &control; view != nullptr && view != this;) {
        if (!reachable(*view)) {
            return false;
        }
        if (view == &scope) {
            break;
        }
        const auto superview = view->superview();
        view = superview.get();
    }
    return true;
}

// A control that fails the test stays stored in focused_. If it is disabled and then enabled again
// with no other control focused meanwhile, it is reported as focused once more.
std::shared_ptr<Control> Window::focusedControl() const {
    auto control = focused_.lock();
    const auto scope = focusScope();
    if (!control || !scope || !canFocus(*control, *scope)) {
        return nullptr;
    }
    return control;
}

bool Window::setFocusedControl(const std::shared_ptr<Control>& control) {
    if (control) {
        const auto scope = focusScope();
        if (!scope || !canFocus(*control, *scope)) {
            return false;
        }
    }
    // Compares with the stored control, so focusing it again succeeds without an announcement. An
    // expired pointer equals null, so clearing the focus after the control is gone announces
    // nothing.
    if (focused_.lock() != control) {
        focused_ = control;
        announce(ViewChange::FocusedControl);
    }
    return true;
}

std::vector<std::shared_ptr<Control>> Window::focusableControls() const {
    std::vector<std::shared_ptr<Control>> controls;
    if (const auto scope = focusScope()) {
        // Checks the scope and what lies between it and the window, since a hidden container there
        // hides every control below. When the window is itself the scope the loop does not run,
        // and collectFocusable tests the window instead.
        for (View* view = scope.get(); view != nullptr && view != this;) {
            if (!reachable(*view)) {
                return controls;
            }
            const auto superview = view->superview();
            view = superview.get();
        }
        if (scope->window().get() == this) {
            collectFocusable(scope, bounds(), controls);
        }
    }
    return controls;
}

bool Window::moveFocus(bool backwards) {
    const auto controls = focusableControls();
    if (controls.empty()) {
        return root_ && root_->presentedViewController();
    }
    const auto current = std::find(controls.begin(), controls.end(), focusedControl());
    const auto count = static_cast<std::ptrdiff_t>(controls.size());
    std::ptrdiff_t next = 0;
    if (current == controls.end()) {
        next = backwards ? count - 1 : 0;
    } else {
        // Going backwards adds count - 1 instead of subtracting 1, so the dividend never turns
        // negative. With three controls, backwards from 0 gives (0 + 2) % 3 = 2, and forwards from
        // 2 gives (2 + 1) % 3 = 0.
        next = ((current - controls.begin()) + (backwards ? count - 1 : 1)) % count;
    }
    setFocusedControl(controls[static_cast<std::size_t>(next)]);
    return true;
}

void Window::setWindowLevel(double level) {
    if (level == windowLevel_) {
        return;
    }
    windowLevel_ = level;
    announce(ViewChange::WindowLevel);
}

void Window::didChange(ViewChange change) {
    if (change != ViewChange::Hidden) {
        return;
    }
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (!isHidden()) {
        if (self) {
            // Runs before the appearance callbacks, which therefore find the application already
            // told of the window.
            Application::shared().windowDidShow(self);
        }
        if (root_) {
            // Only the top controller appears; those it covers stay disappeared until it is
            // dismissed.
            auto top = presentationStack(root_).back();
            top->beginAppearanceTransition(true, false);
            top->endAppearanceTransition();
        }
        return;
    }
    Application::shared().windowDidHide(*this);
    if (root_) {
        // Goes from top to bottom, with all begins before the first end. Covered controllers have
        // disappeared already and ignore the calls.
        const auto stack = presentationStack(root_);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            (*it)->beginAppearanceTransition(false, false);
        }
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            (*it)->endAppearanceTransition();
        }
    }
}

}  // namespace vellora::platform
