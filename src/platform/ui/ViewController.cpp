/*
 * Loads a controller's view on first use, passes appearance changes down to its children, and runs
 * modal presentations and dismissals. A child's request goes to its outermost parent, found by
 * presentationHost; that controller holds presented_, the transitioning_ flag and the queue of
 * waiting requests, so the transitions it runs follow one another. Each transition begins the
 * appearance changes, animates a view, then ends the changes in the animation's completion and
 * calls finishTransition, which starts the next waiting request.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunGuarded.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace vellora::platform {

ViewController::ViewController() = default;

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
    // While loadView runs, a nested call returns whatever is set so far, possibly null, instead of
    // loading again. A view installed earlier through setView also ends here, so viewDidLoad does
    // not run for it.
    if (view_ || loadingView_) {
        return view_;
    }
    loadingView_ = true;
    try {
        loadView();
    } catch (...) {
        // Cleared on failure too, so that the next call tries loadView again instead of returning
        // null.
        loadingView_ = false;
        throw;
    }
    loadingView_ = false;
    if (!view_) {
        Log::write("ViewController: loadView set no view; using a plain view");
        setView(std::make_shared<View>(Screen::main().bounds()));
    }
    viewDidLoad();
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view == view_) {
        return;
    }
    // The old view's link is cleared only while it still names this controller, since another one
    // may have taken the view over.
    if (view_ && view_->owningController_.lock().get() == this) {
        view_->owningController_.reset();
    }
    view_ = std::move(view);
    if (view_) {
        // This is empty until a shared_ptr owns the controller, so a view set from a constructor
        // gets no owner.
        view_->owningController_ = weak_from_this();
    }
}

void ViewController::loadView() {
    setView(std::make_shared<View>(Screen::main().bounds()));
}

void ViewController::viewDidLoad() {
}
void ViewController::viewWillAppear(bool) {
}
void ViewController::viewDidAppear(bool) {
}
void ViewController::viewWillDisappear(bool) {
}
void ViewController::viewDidDisappear(bool) {
}
void ViewController::viewWillLayoutSubviews() {
}
void ViewController::viewDidLayoutSubviews() {
}

void ViewController::viewWillTransitionToSize(Size size) {
    // Iterates over a copy, as a child's override may add or remove children.
    const auto children = children_;
    for (const auto& child : children) {
        child->viewWillTransitionToSize(size);
    }
    if (auto presented = presented_) {
        presented->viewWillTransitionToSize(size);
    }
}

bool ViewController::childViewIsShown(const ViewController& child) const {
    // Reads view_ on both sides, so asking does not load a view.
    return view_ && child.view_ && child.view_->isDescendantOfView(view_.get());
}

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    const auto wanted = isAppearing ? AppearanceState::Appearing : AppearanceState::Disappearing;
    const auto reached = isAppearing ? AppearanceState::Appeared : AppearanceState::Disappeared;
    // A repeated request stops here, so viewWillAppear is not called twice in a row. The opposite
    // direction is let through: Appearing can turn into Disappearing, and endAppearanceTransition
    // then calls viewDidDisappear alone.
    if (appearance_ == wanted || appearance_ == reached) {
        return;
    }
    appearance_ = wanted;
    appearanceAnimated_ = animated;
    if (isAppearing) {
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    const auto children = children_;
    for (const auto& child : children) {
        if (childViewIsShown(*child)) {
            child->beginAppearanceTransition(isAppearing, animated);
        }
    }
}

void ViewController::endAppearanceTransition() {
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    const auto children = children_;
    for (const auto& child : children) {
        child->endAppearanceTransition();  // only those that began move on
    }
}

std::shared_ptr<ViewController> ViewController::presentationHost() {
    auto host = shared_from_this();
    while (auto parent = host->parentViewController()) {
        host = parent;
    }
    return host;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller,
                                           bool animated, std::function<void()> completion) {
    const auto presenter = presentationHost();
    if (presenter->transitioning_) {
        if (controller) {
            controller->presentationWaiting_ = true;
        }
        presenter->waitingTransitions_.push_back(
            [presenter, controller, animated, completion = std::move(completion)]() mutable {
                // Reads and clears the flag in one step. A dismissal made during the wait has
                // already cleared it, and the request then ends without running its completion. A
                // null controller passes on and is refused by the checks below.
                if (controller && !std::exchange(controller->presentationWaiting_, false)) {
                    return;  // dismissed before its turn came
                }
                presenter->presentViewController(controller, animated, std::move(completion));
            });
        return;
    }
    // A controller already on screen (presented, presenting, a child, a window's
    // root) cannot be taken from there.
    if (!controller || controller == presenter || controller->presentingViewController() ||
        controller->presented_ || controller->parentViewController() ||
        (controller->view_ && controller->view_->window())) {
        // This refusal and the two after it return without calling the completion.
        Log::write("ViewController: cannot present a view controller that is already shown");
        return;
    }
    if (presenter->presented_) {
        Log::write("ViewController: cannot present while already presenting a view controller");
        return;
    }
    const auto window = presenter->view()->window();
    if (!window) {
        Log::write("ViewController: cannot present from a view that is not in a window");
        return;
    }

    // The links and the flag are set before view() below can run loadView and viewDidLoad: a
    // dismissal made from those callbacks then finds its presenter and waits in the queue.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    presenter->transitioning_ = true;

    const auto view = controller->view();
    const Rect target = window->bounds();
    const bool fades = controller->modalTransitionStyle_ == ModalTransitionStyle::CrossDissolve;
    view->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    // A slide starts one window height down: in a window 480 points high, the view goes from y 480
    // to y 0.
    view->setFrame(animated && !fades ? target.offsetBy(0, target.height()) : target);
    if (fades) {
        // From nothing, and after an earlier fade-out left it transparent.
        view->setAlpha(animated ? 0 : 1);
    }
    // Both "will" callbacks run before the view joins the window. The presenter's own view is not
    // removed; the new one goes in front of it.
    presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    window->addSubview(view);
    // An unanimated request takes the same path with a zero duration, so the finishing steps are
    // written once.
    View::animateWithDuration(
        animated ? TransitionDuration : 0,
        [view, target, fades] {
            view->setFrame(target);
            if (fades) {
                view->setAlpha(1);
            }
        },
        [presenter, controller, completion = std::move(completion)](bool) {
            controller->endAppearanceTransition();
            presenter->endAppearanceTransition();
            presenter->finishTransition(completion);
        });
}

void ViewController::presentFromTopmostViewController(std::shared_ptr<ViewController> controller,
                                                      bool animated,
                                                      std::function<void()> completion) {
    for (auto host = presentationHost(); host; host = host->presented_) {
        if (host->transitioning_) {
            if (controller) {
                controller->presentationWaiting_ = true;
            }
            // The request waits at the busy controller and walks again when its turn comes, since
            // the top may have changed: while A is still presenting B, C waits at A, whose walk
            // later reaches B, and B presents C.
            host->waitingTransitions_.push_back([host, controller, animated,
                                                 completion = std::move(completion)]() mutable {
                if (controller && !std::exchange(controller->presentationWaiting_, false)) {
                    return;  // dismissed before its turn came
                }
                host->presentFromTopmostViewController(controller, animated, std::move(completion));
            });
            return;
        }
        if (!host->presented_) {
            host->presentViewController(std::move(controller), animated, std::move(completion));
            return;
        }
    }
}

void ViewController::dismissViewControllerAnimated(bool animated,
                                                   std::function<void()> completion) {
    const auto host = presentationHost();
    std::shared_ptr<ViewController> presenter;
    // What the host presents goes first, the host itself otherwise: with A presenting B and B
    // presenting C, a call on A removes B and C, while a call on B or C removes only C.
    if (host->presented_) {
        presenter = host;
    } else {
        presenter = host->presentingViewController();
    }
    if (!presenter) {
        // Not on screen yet: a presentation still waiting for its turn will not happen.
        host->presentationWaiting_ = false;
        // Posted rather than called, so the completion runs after this method has returned.
        MainQueue::post([completion = std::move(completion)] {
            if (completion) {
                completion();
            }
        });
        return;
    }
    presenter->dismissPresented(animated, std::move(completion));
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    if (transitioning_) {
        waitingTransitions_.push_back(
            [self = shared_from_this(), animated, completion = std::move(completion)]() mutable {
                self->dismissPresented(animated, std::move(completion));
            });
        return;
    }
    if (!presented_) {  // dismissed while this request waited
        MainQueue::post([completion = std::move(completion)] {
            if (completion) {
                completion();
            }
        });
        return;
    }

    // These references keep the controllers alive after the links between them are cut, so that
    // each still gets its viewDidDisappear.
    std::vector<std::shared_ptr<ViewController>> stack;  // bottom to top
    for (auto c = presented_; c; c = c->presented_) {
        stack.push_back(c);
    }
    transitioning_ = true;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        (*it)->beginAppearanceTransition(false, animated);
    }
    beginAppearanceTransition(true, animated);

    // Only the topmost view is animated; those beneath it stay in place until the completion
    // removes them all.
    const auto topView = stack.back()->view();
    const auto window = topView->window();
    const double drop = window ? window->bounds().height() : topView->frame().height();
    const Rect away = topView->frame().offsetBy(0, drop);
    const bool fades = stack.back()->modalTransitionStyle_ == ModalTransitionStyle::CrossDissolve;
    View::animateWithDuration(
        animated ? TransitionDuration : 0,
        [topView, away, animated, fades] {
            // Without animation neither branch applies, and the view simply goes when the
            // completion removes it.
            if (animated && fades) {
                topView->setAlpha(0);
            } else if (animated) {
                topView->setFrame(away);
            }
        },
        [self = shared_from_this(), stack, completion = std::move(completion)](bool) {
            // The links are cut before the "did" callbacks run, so these no longer see the
            // presentation. transitioning_ is still set, so a request they make to this presenter
            // waits for finishTransition.
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                if ((*it)->isViewLoaded()) {
                    (*it)->view_->removeFromSuperview();
                }
                (*it)->presenting_.reset();
                (*it)->presented_.reset();
            }
            self->presented_.reset();
            self->endAppearanceTransition();
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                (*it)->endAppearanceTransition();
            }
            self->finishTransition(completion);
        });
}

void ViewController::finishTransition(const std::function<void()>& completion) {
    // Cleared before the completion, which may then start a new transition at once. The loop below
    // finds the flag set again and leaves the waiting requests to the end of that transition.
    transitioning_ = false;
    if (completion) {
        runGuarded("view controller transition", completion);
    }
    // A waiting request may start nothing (it was cancelled, or has nothing left to do):
    // the next one then goes on at once.
    while (!transitioning_ && !waitingTransitions_.empty()) {
        // Taken out of the queue before it runs, as the call may add requests or come back into
        // this function and take the next one.
        auto next = std::move(waitingTransitions_.front());
        waitingTransitions_.pop_front();
        next();
    }
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parentViewController().get() == this) {
        return;
    }
    // A child has one parent at a time, so it leaves the old one first. Only the controllers are
    // linked here; the child's view is not added to any view.
    child->removeFromParentViewController();
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) {
        return;
    }
    const auto keep = weak_from_this().lock();  // the parent may hold the last reference
    auto& siblings = parent->children_;
    // The search relies on addChildViewController setting parent_ together with an entry in
    // children_: erasing at end() would be undefined behaviour.
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [this](const auto& c) { return c.get() == this; }));
    parent_.reset();
}

unsigned ViewController::supportedInterfaceOrientations() const {
    return Screen::main().profile().idiom == UserInterfaceIdiom::Phone
               ? InterfaceOrientationMask::AllButUpsideDown
               : InterfaceOrientationMask::All;
}

InterfaceOrientation ViewController::preferredInterfaceOrientationForPresentation() const {
    const unsigned mask = supportedInterfaceOrientations();
    // The order is the preference: Portrait wins whenever the mask has it, and a mask of both
    // landscapes gives LandscapeRight.
    for (const auto o :
         {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight,
          InterfaceOrientation::LandscapeLeft, InterfaceOrientation::PortraitUpsideDown}) {
        if ((mask & InterfaceOrientationMask::of(o)) != 0) {
            return o;
        }
    }
    return InterfaceOrientation::Portrait;
}

bool ViewController::shouldAutorotate() const {
    return true;
}

void ViewController::didReceiveMemoryWarning() {
    ++memoryWarningsHandled_;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    // Set before the window test, so the wish is noted even when nothing is applied now. Only a
    // controller whose view is in the key window changes the application's status bar.
    wantsStatusBarAppearance_ = true;
    const auto window = view_ ? view_->window() : nullptr;
    if (!window || window != Application::shared().keyWindow()) {
        return;
    }
    auto& application = Application::shared();
    application.setStatusBarStyle(preferredStatusBarStyle());
    application.setStatusBarHidden(prefersStatusBarHidden());
}

bool ViewController::keyPressed(Key) {
    return false;
}

}  // namespace vellora::platform
