#include "platform/ui/Window.h"

#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace vellora::platform {
namespace {

// The root and the controllers presented over it, bottom to top.
std::vector<std::shared_ptr<ViewController>> presentationStack(
    const std::shared_ptr<ViewController>& root) {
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
    const bool visible = !isHidden();
    if (const auto old = root_) {
        const auto stack = presentationStack(old);
        if (visible) {
            for (const auto& c : stack) {
                c->beginAppearanceTransition(false, false);
            }
        }
        if (old->isViewLoaded() && old->view()->superview().get() == this) {
            old->view()->removeFromSuperview();
        }
        root_.reset();
        if (visible) {
            for (const auto& c : stack) {
                c->endAppearanceTransition();
            }
        }
    }
    root_ = std::move(controller);
    if (root_) {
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
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (self) {
        Application::shared().makeKey(self);
    }
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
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
            Application::shared().windowDidShow(self);
        }
        if (root_) {
            auto top = presentationStack(root_).back();
            top->beginAppearanceTransition(true, false);
            top->endAppearanceTransition();
        }
        return;
    }
    Application::shared().windowDidHide(*this);
    if (root_) {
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
