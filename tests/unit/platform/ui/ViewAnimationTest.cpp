/*
 * Checks that animated view changes take effect in the model at once, while their progress is kept
 * as separate animation records and their end is reported later from the main loop. Tests start
 * animations in a block, inspect the active records straight away, and then run the loop to
 * collect completions in a journal. The cases cover animations that finish, are replaced wholly or
 * partly, have no duration or change nothing. The last test computes interpolated values directly,
 * without a loop or clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/AnimationClock.h"
#include "platform/ui/View.h"

namespace vellora::platform {
namespace {

using test::UiTest;
using Journal = std::vector<std::string>;

class ViewAnimationTiming : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        Timer::setTimeScale(0.02);  // one second takes 20 ms
        view = std::make_shared<View>(Rect{{0, 0}, {100, 100}});
    }

    // Builds a completion that journals its name and outcome. The name is copied because the
    // completion runs after the call that made it has returned.
    std::function<void(bool)> note(const std::string& name) {
        return [this, name](bool finished) {
            journal.push_back(name + (finished ? " finished" : " interrupted"));
        };
    }

    std::shared_ptr<View> view;
    Journal journal;
};

TEST_F(ViewAnimationTiming, AFadeSetsTheModelAtOnceAndCompletesAfterItsDuration) {
    std::vector<ViewChange> heard;
    view->setChangeObserver([&](View&, ViewChange change) { heard.push_back(change); });
    std::optional<bool> finished;
    std::chrono::steady_clock::duration took{};
    // Taken before the animation starts, so the measured time cannot come out shorter than the
    // animation itself.
    const auto start = std::chrono::steady_clock::now();

    View::animateWithDuration(
        1.0, [&] { view->setAlpha(0); },
        [&](bool f) {
            finished = f;
            took = std::chrono::steady_clock::now() - start;
        });

    EXPECT_EQ(view->alpha(), 0);
    // The observer hears of the new alpha first and of the new animation second.
    EXPECT_EQ(heard, (std::vector<ViewChange>{ViewChange::Alpha, ViewChange::Animations}));
    const auto* fade = view->activeAnimation(AnimatedProperty::Alpha);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->fromAlpha, 1);
    EXPECT_EQ(fade->toAlpha, 0);
    EXPECT_EQ(fade->duration, 1.0);
    // The scale is stored with the animation, and the duration stays unscaled: 1.0 * 0.02 is the
    // 20 ms checked below.
    EXPECT_EQ(fade->timeScale, 0.02);
    EXPECT_FALSE(finished.has_value());

    ASSERT_TRUE(RunLoop::runUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);
    EXPECT_GE(took, std::chrono::milliseconds(20)) << "one scaled second";
    EXPECT_TRUE(view->activeAnimations().empty());
    // Removing the finished animation is announced too, so whoever draws the view learns that it
    // can stop.
    EXPECT_EQ(heard.back(), ViewChange::Animations);
    EXPECT_EQ(AnimationClock::pendingCount(), 0u);
}

TEST_F(ViewAnimationTiming, ANewAnimationOfThePropertyEndsTheOldOneInterruptedInTheNextTurn) {
    // Ten seconds last 200 ms here and the second animation's half second 10 ms, so the order in
    // the journal shows that the first did not run its course.
    View::animateWithDuration(
        10.0, [&] { view->setAlpha(0); }, note("first"));
    View::animateWithDuration(
        0.5, [&] { view->setAlpha(0.5); }, note("second"));

    const auto* fade = view->activeAnimation(AnimatedProperty::Alpha);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->fromAlpha, 0) << "starts from the model value the first one set";
    EXPECT_EQ(fade->toAlpha, 0.5);
    EXPECT_EQ(view->activeAnimations().size(), 1u);
    // Replacing an animation does not call its completion from within the second call; it comes
    // once the loop runs.
    EXPECT_TRUE(journal.empty());

    runPast(0.5);
    // Had the first waited for its own ten seconds it would come last.
    EXPECT_EQ(journal, (Journal{"first interrupted", "second finished"}));
}

TEST_F(ViewAnimationTiming, APlainChangeEndsTheRunningAnimationInterrupted) {
    View::animateWithDuration(
        10.0, [&] { view->setAlpha(0); }, note("fade"));
    // A change outside a block removes the running animation immediately, and its completion is
    // posted to the main queue. Draining that queue is therefore enough, without waiting out the
    // ten seconds.
    view->setAlpha(0.3);
    EXPECT_TRUE(view->activeAnimations().empty());
    drainMainQueue();
    EXPECT_EQ(journal, Journal{"fade interrupted"});
}

// One block animates two properties but has one completion. Replacing the alpha part marks the
// whole as interrupted, yet the report waits until the frame part has run its half second. The
// replacement lasts ten seconds, so it is still active at the end and has no line in the journal.
TEST_F(ViewAnimationTiming, AnAnimationPartlyReplacedRunsItsRestAndThenReportsTheInterruption) {
    View::animateWithDuration(
        0.5,
        [&] {
            view->setAlpha(0);
            view->setFrame({{10, 10}, {50, 50}});
        },
        note("both"));
    const auto* slide = view->activeAnimation(AnimatedProperty::Frame);
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->fromFrame, (Rect{{0, 0}, {100, 100}}));
    EXPECT_EQ(slide->toFrame, (Rect{{10, 10}, {50, 50}}));

    View::animateWithDuration(
        10.0, [&] { view->setAlpha(1); }, note("alpha"));
    EXPECT_NE(view->activeAnimation(AnimatedProperty::Frame), nullptr) << "the slide goes on";

    runPast(0.5);
    EXPECT_EQ(journal, Journal{"both interrupted"});
    EXPECT_EQ(view->activeAnimation(AnimatedProperty::Frame), nullptr);
    EXPECT_NE(view->activeAnimation(AnimatedProperty::Alpha), nullptr);
}

TEST_F(ViewAnimationTiming, AZeroDurationCompletesInTheNextTurnWithNothingToDraw) {
    View::animateWithDuration(
        10.0, [&] { view->setAlpha(0); }, note("long"));
    // With no duration the value is set without an animation record, but it still displaces the
    // long fade. Both completions wait for the queue, and the displaced one comes first.
    View::animateWithDuration(
        0, [&] { view->setAlpha(0.2); }, note("instant"));
    EXPECT_EQ(view->alpha(), 0.2);
    EXPECT_TRUE(view->activeAnimations().empty());
    EXPECT_TRUE(journal.empty()) << "never inline";
    drainMainQueue();
    EXPECT_EQ(journal, (Journal{"long interrupted", "instant finished"}));
}

TEST_F(ViewAnimationTiming, ChangesOutsideTheBlockAreNotAnimated) {
    view->setAlpha(0.5);
    // An empty block animates nothing, but its completion still arrives, and as finished. The
    // frame change comes after the call has returned, so it is a plain one.
    View::animateWithDuration(
        1.0, [] {}, note("empty"));
    view->setFrame({{1, 1}, {2, 2}});
    EXPECT_TRUE(view->activeAnimations().empty());
    runPast(1.0);
    EXPECT_EQ(journal, Journal{"empty finished"});
}

TEST(ViewAnimation, InterpolatesLinearlyOverTheScaledDuration) {
    ViewAnimation animation;
    animation.property = AnimatedProperty::Frame;
    animation.fromAlpha = 0;
    animation.toAlpha = 1;
    animation.fromFrame = {{0, 0}, {100, 100}};
    animation.toFrame = {{100, 50}, {200, 100}};
    animation.startTime = 10;
    animation.duration = 2;
    // 2 * 0.5 makes the animation run from 10 to 11. At 10.5 it is half way, so x is 50, y is 25
    // and the width 150; times before 10 or after 11 are held at 0 and 1.
    animation.timeScale = 0.5;  // lasts one second

    EXPECT_EQ(animation.progressAt(9), 0);
    EXPECT_EQ(animation.alphaAt(10.25), 0.25);
    EXPECT_EQ(animation.frameAt(10.5), (Rect{{50, 25}, {150, 100}}));
    EXPECT_EQ(animation.progressAt(11), 1);
    EXPECT_EQ(animation.progressAt(20), 1);
}

}  // namespace
}  // namespace vellora::platform
