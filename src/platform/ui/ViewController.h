#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/KeyPress.h"
#include "platform/ui/View.h"

namespace vellora::platform {

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

// Manages one view and its place among other controllers: children, and modal
// presentation over its window. Held by std::shared_ptr (create it with
// std::make_shared); main thread only.
//
// Appearance callbacks come in pairs (will, then did) and only on a real change:
// when the controller becomes a visible window's root, when the window shows or
// hides, and on presentation and dismissal. A full-screen presentation runs
//   presenter viewWillDisappear, presented viewWillAppear,
//   ... the transition ...,
//   presented viewDidAppear, presenter viewDidDisappear, completion
// and dismissal the mirror image (presented will/did disappear, presenter
// will/did appear; the presenter's did comes first). Children whose views are
// inside the controller's view hear the same callbacks.
class ViewController : public std::enable_shared_from_this<ViewController> {
  public:
    // Animated presentations and dismissals take this long (seconds).
    static constexpr double TransitionDuration = 0.3;

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view on first use: loadView, then viewDidLoad, once.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Takes a view without loadView or viewDidLoad; null unloads.
    void setView(std::shared_ptr<View> view);
    // Must set a view; the default is a plain view with the screen's bounds.
    virtual void loadView();
    virtual void viewDidLoad();

    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void viewWillLayoutSubviews();
    virtual void viewDidLayoutSubviews();
    // Before the window takes the new size. The base passes it on to the children
    // and the presented controller.
    virtual void viewWillTransitionToSize(Size size);

    // Drives the appearance callbacks; repeated or contrary calls are ignored while
    // nothing changes. Containers and the platform call them, rarely anyone else.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    AppearanceState appearanceState() const { return appearance_; }

    // How a presented controller's view comes and goes when animated: sliding up from
    // the bottom, or fading in and out where it stands (alerts).
    enum class ModalTransitionStyle { CoverVertical, CrossDissolve };
    ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }

    // Presents a controller over this controller's window (from the topmost parent
    // when this is a child): its view fills the window, resizing with it, above
    // everything there. The transition ends in TransitionDuration seconds on the
    // animation clock when animated (the view slides up from the bottom, or fades in
    // by the presented controller's transition style), else in
    // the next main-loop turn; the completion runs after the appearance callbacks.
    // Refused (logged, no completion) when the presenter already presents, the
    // controller is on screen already (presented, presenting, a child, in a
    // window), or the presenter's view is in no window.
    // Called during a transition, it waits for that transition to end.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents (and everything above it), or, when it
    // presents nothing, dismisses this controller itself. With nothing to dismiss the
    // completion still runs, in the next main-loop turn.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    // Presents from the top of the stack this controller's presentations form, so it
    // shows whatever is already presented (a dialog over a viewer). A transition under
    // way is waited for, and the top is found again once it ended.
    void presentFromTopmostViewController(std::shared_ptr<ViewController> controller, bool animated,
                                          std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    // A presentation or dismissal from this controller is under way.
    bool isTransitioning() const { return transitioning_; }

    // A child moves here from any earlier parent.
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }

    // InterfaceOrientationMask bits; by default all but upside-down on phones, all
    // elsewhere.
    virtual unsigned supportedInterfaceOrientations() const;
    virtual bool shouldAutorotate() const;
    // Where the interface turns when it shows this controller in an orientation the
    // controller does not take: by default the first it takes of portrait, landscape
    // right, landscape left, upside down.
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const;

    // What the status bar should look like while this controller is on screen; the
    // application takes it on setNeedsStatusBarAppearanceUpdate.
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    // When this controller's view is in the key window, the application's status bar
    // takes the preferred hidden state and style. Asked earlier (while its view is
    // still being built, say), the request waits until its window becomes key.
    void setNeedsStatusBarAppearanceUpdate();
    bool wantsStatusBarAppearance() const { return wantsStatusBarAppearance_; }

    // A key press while this controller is the topmost one shown; returns whether it
    // was used. The base uses none.
    virtual bool keyPressed(Key key);

    // The base is the platform's own handling; it counts, so a test can tell whether
    // a subclass passed the warning on.
    virtual void didReceiveMemoryWarning();
    int memoryWarningsHandledByPlatform() const { return memoryWarningsHandled_; }

  private:
    std::shared_ptr<ViewController> presentationHost();
    void dismissPresented(bool animated, std::function<void()> completion);
    void finishTransition(const std::function<void()>& completion);
    bool childViewIsShown(const ViewController& child) const;

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    AppearanceState appearance_ = AppearanceState::Disappeared;
    bool appearanceAnimated_ = false;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
    bool transitioning_ = false;
    std::deque<std::function<void()>> waitingTransitions_;
    // Set while a presentation of this controller waits for another transition; a
    // dismissal in that time cancels it.
    bool presentationWaiting_ = false;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
    int memoryWarningsHandled_ = 0;
    bool wantsStatusBarAppearance_ = false;
};

}  // namespace vellora::platform
