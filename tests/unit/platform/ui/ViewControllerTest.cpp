/*
 * Pins down the life cycle of view controllers: loading the view on demand, hearing appearance
 * callbacks, and presenting, dismissing and nesting controllers. The recording controllers and the
 * completion blocks made by note() write to one journal, so a single comparison covers the order
 * of callbacks and completions together. Most appearance tests call showRoot() first, act, and
 * then compare the journal before and after the main queue is drained, which separates what
 * happens inside the call from what comes in a later turn. Animated tests shrink the timer scale
 * and wait with runPast(); the base fixture restores the scale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "UiTestSupport.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

using test::RecordingController;
using test::UiTest;
using Journal = std::vector<std::string>;

// Builds its own view without calling the base loadView, and calls view() again from inside
// viewDidLoad. That nested call must hand back the view already set; if it started another load,
// the counter would pass 1.
class SelfLoadingController : public ViewController {
  public:
    std::shared_ptr<View> seenInViewDidLoad;
    int loads = 0;

    void loadView() override {
        ++loads;
        // A ScrollView rather than a plain View, so that a cast can tell this view from a default
        // one.
        setView(std::make_shared<ScrollView>(Rect{{0, 0}, {10, 10}}));
    }
    void viewDidLoad() override { seenInViewDidLoad = view(); }
};

// Leaves loadView empty, so view() comes back from it with nothing set and has to supply a view
// itself.
class ViewlessController : public ViewController {
  public:
    void loadView() override {}
};

TEST(ViewControllerLoading, LoadsTheViewOnceOnFirstUseThenCallsViewDidLoad) {
    Journal journal;
    auto controller = std::make_shared<RecordingController>("vc", journal);
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_TRUE(journal.empty());

    // This first call to view() is what triggers the load; constructing the controller and asking
    // isViewLoaded() must not.
    const auto view = controller->view();
    EXPECT_EQ(journal, (Journal{"vc.loadView", "vc.viewDidLoad"}));
    EXPECT_TRUE(controller->isViewLoaded());
    EXPECT_EQ(view->frame(), Screen::main().bounds());
    EXPECT_EQ(view->owningViewController(), controller);
    // A second call returns the same object, and the journal staying at two entries shows that
    // neither callback ran again.
    EXPECT_EQ(controller->view(), view);
    EXPECT_EQ(journal.size(), 2u);

    auto custom = std::make_shared<SelfLoadingController>();
    const auto customView = custom->view();
    EXPECT_NE(std::dynamic_pointer_cast<ScrollView>(customView), nullptr);
    EXPECT_EQ(custom->seenInViewDidLoad, customView) << "view() inside viewDidLoad loads nothing";
    EXPECT_EQ(custom->loads, 1);
}

TEST(ViewControllerLoading, ALoadViewThatSetsNothingGetsAPlainViewAndALogLine) {
    // Has to exist before view() is called, because the line is written during the load.
    vellora::test::LogCapture log;
    auto controller = std::make_shared<ViewlessController>();
    ASSERT_NE(controller->view(), nullptr);
    EXPECT_TRUE(log.contains("ViewController: loadView set no view; using a plain view"));
}

// Provides a window and two recording controllers, none of them shown or loaded yet. Tests about
// an already visible root call showRoot(); the others set up the window themselves to watch the
// first appearance.
class ViewControllerAppearance : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<Window>();
        root = std::make_shared<RecordingController>("root", journal);
        modal = std::make_shared<RecordingController>("modal", journal);
    }

    // Drains the queue before clearing the journal, so that nothing posted while root was being
    // shown can turn up among the entries a test compares later. Afterwards root is visible and
    // the journal is empty.
    void showRoot() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        drainMainQueue();
        journal.clear();
    }

    // Returns a block that writes the bare text when it is run, not when it is made. Without a
    // "name." prefix, completions are easy to tell from controller callbacks in the journal.
    std::function<void()> note(const std::string& what) {
        return [this, what] { journal.push_back(what); };
    }

    // Declared before the controllers, which hold a reference to it, so that it is destroyed after
    // these members.
    Journal journal;
    std::shared_ptr<Window> window;
    std::shared_ptr<RecordingController> root;
    std::shared_ptr<RecordingController> modal;
};

TEST_F(ViewControllerAppearance, RootAppearsWhenItsWindowShowsAndLeavesWhenReplaced) {
    window->setRootViewController(root);
    // Setting the root of a hidden window loads the view and puts it in place, but sends no
    // appearance callbacks; those wait until the window is shown.
    EXPECT_EQ(journal, (Journal{"root.loadView", "root.viewDidLoad"})) << "hidden window";
    const auto rootView = root->view();
    EXPECT_EQ(rootView->superview(), window);
    EXPECT_EQ(rootView->frame(), window->bounds());
    // Both flexible dimensions let the root view follow the window when its size changes.
    EXPECT_EQ(rootView->autoresizingMask(),
              AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);

    journal.clear();
    window->makeKeyAndVisible();
    EXPECT_EQ(journal, (Journal{"root.willAppear", "root.didAppear"}));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Application::shared().windows(), std::vector<std::shared_ptr<Window>>{window});

    journal.clear();
    auto next = std::make_shared<RecordingController>("next", journal);
    window->setRootViewController(next);
    // The old root goes through both disappearance callbacks before the new one even loads its
    // view. No queue is drained here, so the whole exchange happens inside the call.
    EXPECT_EQ(journal, (Journal{"root.willDisappear", "root.didDisappear", "next.loadView",
                                "next.viewDidLoad", "next.willAppear", "next.didAppear"}));
    EXPECT_EQ(rootView->superview(), nullptr);

    journal.clear();
    // Hiding the window counts as a disappearance for its root and also takes the window off the
    // application's list.
    window->setHidden(true);
    EXPECT_EQ(journal, (Journal{"next.willDisappear", "next.didDisappear"}));
    EXPECT_TRUE(Application::shared().windows().empty());
}

TEST_F(ViewControllerAppearance, PresentingWithoutAnimationCompletesInTheNextTurn) {
    showRoot();
    root->presentViewController(modal, false, note("completion"));
    // Only the "will" half has happened when the call returns. The modal view is loaded first,
    // then the presenter hears that it is leaving before the modal hears that it is coming.
    EXPECT_EQ(journal, (Journal{"modal.loadView", "modal.viewDidLoad", "root.willDisappear",
                                "modal.willAppear"}));
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root);
    EXPECT_EQ(window->subviews().back(), modal->view()) << "covers everything in the window";
    EXPECT_EQ(modal->view()->frame(), window->bounds());

    journal.clear();
    drainMainQueue();
    // The "did" half comes in the opposite order, the modal before the presenter, and the
    // completion runs last.
    EXPECT_EQ(journal, (Journal{"modal.didAppear", "root.didDisappear", "completion"}));
}

TEST_F(ViewControllerAppearance, DismissingFromEitherSideRestoresThePresenter) {
    for (const bool fromPresented : {false, true}) {
        SCOPED_TRACE(fromPresented ? "dismissed by the presented" : "dismissed by the presenter");
        // SetUp runs once per test, not once per pass, so each pass resets the application and
        // builds a new window and new controllers. Otherwise the second pass would start from what
        // the first one left.
        Application::shared().resetForTesting();
        window = std::make_shared<Window>();
        root = std::make_shared<RecordingController>("root", journal);
        modal = std::make_shared<RecordingController>("modal", journal);
        showRoot();
        root->presentViewController(modal, false, {});
        drainMainQueue();
        journal.clear();

        (fromPresented ? modal : root)->dismissViewControllerAnimated(false, note("completion"));
        // Whichever side asks, the modal is the one that leaves. With the modal as receiver,
        // nothing is presented above it, so the request applies to the modal itself.
        EXPECT_EQ(journal, (Journal{"modal.willDisappear", "root.willAppear"}));
        journal.clear();
        drainMainQueue();
        EXPECT_EQ(journal, (Journal{"root.didAppear", "modal.didDisappear", "completion"}));
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(modal->presentingViewController(), nullptr);
        EXPECT_EQ(modal->view()->superview(), nullptr);
    }
}

TEST_F(ViewControllerAppearance, AnimatedPresentationSlidesUpAndCompletesAfterItsDuration) {
    showRoot();
    // Animations now take a twentieth of their time. runPast() is scaled the same way, so it can
    // be given the unscaled duration.
    Timer::setTimeScale(0.05);
    root->presentViewController(modal, true, note("completion"));
    const auto view = modal->view();
    EXPECT_EQ(view->frame(), window->bounds()) << "the model holds the final frame at once";
    const auto* slide = view->activeAnimation(AnimatedProperty::Frame);
    ASSERT_NE(slide, nullptr);
    // The slide starts one window height below its goal: in a window 844 high at y = 0 it runs
    // from y = 844 up to 0.
    EXPECT_EQ(slide->fromFrame, window->bounds().offsetBy(0, window->bounds().height()));
    EXPECT_EQ(slide->toFrame, window->bounds());
    EXPECT_EQ(slide->duration, ViewController::TransitionDuration);
    EXPECT_EQ(journal.back(), "modal.willAppear animated");

    // The marker timer is as long as the transition but starts after it, so the transition is due
    // first.
    runPast(ViewController::TransitionDuration);
    EXPECT_EQ(journal,
              (Journal{"modal.loadView", "modal.viewDidLoad", "root.willDisappear animated",
                       "modal.willAppear animated", "modal.didAppear animated",
                       "root.didDisappear animated", "completion"}));
    EXPECT_EQ(view->activeAnimation(AnimatedProperty::Frame), nullptr);
}

TEST_F(ViewControllerAppearance, CrossDissolveFadesInWhereItStandsAndFadesOut) {
    showRoot();
    Timer::setTimeScale(0.05);
    modal->setModalTransitionStyle(ViewController::ModalTransitionStyle::CrossDissolve);
    root->presentViewController(modal, true, {});
    const auto view = modal->view();
    EXPECT_EQ(view->frame(), window->bounds());
    // The style replaces the slide instead of adding to it, so only the alpha animation may exist.
    EXPECT_EQ(view->activeAnimation(AnimatedProperty::Frame), nullptr) << "no slide";
    const auto* fade = view->activeAnimation(AnimatedProperty::Alpha);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->fromAlpha, 0);
    EXPECT_EQ(fade->toAlpha, 1);
    runPast(ViewController::TransitionDuration);
    EXPECT_EQ(view->alpha(), 1);

    root->dismissViewControllerAnimated(true, note("dismissed"));
    const auto* fadeOut = view->activeAnimation(AnimatedProperty::Alpha);
    ASSERT_NE(fadeOut, nullptr);
    EXPECT_EQ(fadeOut->toAlpha, 0);
    EXPECT_EQ(view->activeAnimation(AnimatedProperty::Frame), nullptr);
    runPast(ViewController::TransitionDuration);
    EXPECT_EQ(journal.back(), "dismissed");
    // The view leaves the window only after the fade out has ended; it has to stay in the
    // hierarchy to be seen fading.
    EXPECT_EQ(view->superview(), nullptr);

    // Shown again, it is opaque at once without animation.
    root->presentViewController(modal, false, {});
    EXPECT_EQ(view->alpha(), 1);
    // Lets the rest of this presentation run while the test's objects still exist.
    drainMainQueue();
}

TEST_F(ViewControllerAppearance, ADismissalAskedForDuringAPresentationWaitsForIt) {
    showRoot();
    Timer::setTimeScale(0.05);
    root->presentViewController(modal, true, note("presented"));
    // Asked for in the same turn as the animated presentation, so it must wait. In the journal its
    // entries follow "presented" and carry no "animated", which shows that it kept its own
    // setting.
    root->dismissViewControllerAnimated(false, note("dismissed"));
    runPast(ViewController::TransitionDuration);
    // The dismissal starts only when the presentation ends and, being unanimated, finishes through
    // the main queue, so waiting for the timer alone would not be enough.
    drainMainQueue();
    EXPECT_EQ(journal,
              (Journal{"modal.loadView", "modal.viewDidLoad", "root.willDisappear animated",
                       "modal.willAppear animated", "modal.didAppear animated",
                       "root.didDisappear animated", "presented", "modal.willDisappear",
                       "root.willAppear", "root.didAppear", "modal.didDisappear", "dismissed"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// Queues several requests behind one running transition: modal goes up, modal comes down, waiting
// goes up, next goes up. Dismissing waiting before its turn takes its presentation out of the
// line, and next must still get through.
TEST_F(ViewControllerAppearance, DismissingAPresentationStillWaitingCancelsIt) {
    showRoot();
    Timer::setTimeScale(0.05);
    root->presentViewController(modal, true, {});
    root->dismissViewControllerAnimated(true);
    auto waiting = std::make_shared<RecordingController>("waiting", journal);
    root->presentViewController(waiting, true, note("waiting presented"));
    waiting->dismissViewControllerAnimated(true, note("waiting dismissed"));
    auto next = std::make_shared<RecordingController>("next", journal);
    root->presentViewController(next, false, note("next presented"));
    // Three transitions remain to be played, modal up, modal down and next up, and each round
    // allows time for one of them together with what it posts.
    for (int i = 0; i < 3; ++i) {
        runPast(ViewController::TransitionDuration);
        drainMainQueue();
    }
    EXPECT_EQ(root->presentedViewController(), next);
    EXPECT_EQ(waiting->presentingViewController(), nullptr);
    // The dismissal that cancels still completes, exactly once, while the completion of the
    // cancelled presentation never runs.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "waiting dismissed"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "waiting presented"), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "next presented"), 1);
}

TEST_F(ViewControllerAppearance, RefusedPresentationsAreLoggedAndNeverComplete) {
    vellora::test::LogCapture log;
    showRoot();
    root->presentViewController(modal, false, {});
    drainMainQueue();
    journal.clear();

    auto another = std::make_shared<RecordingController>("another", journal);
    // First refusal: root already presents modal.
    root->presentViewController(another, false, note("second completion"));
    EXPECT_TRUE(
        log.contains("ViewController: cannot present while already presenting a view controller"));

    auto stranger = std::make_shared<RecordingController>("stranger", journal);
    // Second refusal: stranger was never put in a window.
    stranger->presentViewController(another, false, note("windowless completion"));
    EXPECT_TRUE(log.contains("ViewController: cannot present from a view that is not in a window"));

    // Third refusal: root is on screen beneath modal, so presenting it from there would close a
    // loop of presenters.
    modal->presentViewController(root, false, note("cycle completion"));
    EXPECT_TRUE(
        log.contains("ViewController: cannot present a view controller that is already shown"));

    // Gives a completion posted by mistake the chance to run before the journal is checked.
    drainMainQueue();
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(another->presentingViewController(), nullptr);
    // Matches by substring: "completion" covers the three notes above, and "Appear" covers
    // willAppear and didAppear of any controller. Entries about loading a view are allowed.
    for (const auto& entry : journal) {
        EXPECT_EQ(entry.find("completion"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("Appear"), std::string::npos) << entry;
    }
}

TEST_F(ViewControllerAppearance, DismissingWithNothingPresentedStillCompletesInALaterTurn) {
    showRoot();
    root->dismissViewControllerAnimated(true, note("completion"));
    // The completion must not run inside the dismiss call, even though there is nothing to wait
    // for.
    EXPECT_TRUE(journal.empty());
    drainMainQueue();
    EXPECT_EQ(journal, Journal{"completion"});
}

TEST_F(ViewControllerAppearance, DismissingTheBottomOfAStackRemovesEveryControllerAboveIt) {
    showRoot();
    auto top = std::make_shared<RecordingController>("top", journal);
    root->presentViewController(modal, false, {});
    drainMainQueue();
    modal->presentViewController(top, false, {});
    drainMainQueue();
    journal.clear();

    // Sent to the bottom controller, so both modal and top must go in one transition, with one
    // completion.
    root->dismissViewControllerAnimated(false, note("completion"));
    drainMainQueue();
    // The middle one is covered already, so it hears nothing.
    EXPECT_EQ(journal, (Journal{"top.willDisappear", "root.willAppear", "root.didAppear",
                                "top.didDisappear", "completion"}));
    // Only root's view is left, so the covered middle view was removed as well, although its
    // controller heard no callback.
    EXPECT_EQ(window->subviews(), std::vector<std::shared_ptr<View>>{root->view()});
    EXPECT_EQ(modal->presentedViewController(), nullptr);
    EXPECT_EQ(top->presentingViewController(), nullptr);
}

TEST_F(ViewControllerAppearance, ChildrenShownInsideTheParentHearItsAppearanceAndPresentFromIt) {
    auto shown = std::make_shared<RecordingController>("shown", journal);
    auto offscreen = std::make_shared<RecordingController>("offscreen", journal);
    root->addChildViewController(shown);
    root->addChildViewController(offscreen);
    // Being a child is not enough to hear appearance callbacks; the child's view must also be
    // inside the parent's. offscreen is added as a child but its view is not, so it stays out of
    // every journal below.
    root->view()->addSubview(shown->view());
    journal.clear();

    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // The parent comes before the child within each half, and both "will" callbacks come before
    // the first "did".
    EXPECT_EQ(journal, (Journal{"root.willAppear", "shown.willAppear", "root.didAppear",
                                "shown.didAppear"}));
    EXPECT_EQ(shown->parentViewController(), root);

    journal.clear();
    shown->presentViewController(modal, false, {});
    EXPECT_EQ(modal->presentingViewController(), root) << "the topmost parent presents";
    drainMainQueue();
    // The child follows its parent out: each root entry is followed at once by the same one for
    // shown, around the modal's own callbacks.
    EXPECT_EQ(journal, (Journal{"modal.loadView", "modal.viewDidLoad", "root.willDisappear",
                                "shown.willDisappear", "modal.willAppear", "modal.didAppear",
                                "root.didDisappear", "shown.didDisappear"}));

    auto otherParent = std::make_shared<RecordingController>("other", journal);
    // Adding a child to a second parent moves it, so root must lose it without an explicit
    // removal.
    otherParent->addChildViewController(offscreen);
    EXPECT_EQ(offscreen->parentViewController(), otherParent);
    EXPECT_EQ(root->childViewControllers(), std::vector<std::shared_ptr<ViewController>>{shown});
    offscreen->removeFromParentViewController();
    EXPECT_TRUE(otherParent->childViewControllers().empty());
}

}  // namespace
}  // namespace vellora::platform
