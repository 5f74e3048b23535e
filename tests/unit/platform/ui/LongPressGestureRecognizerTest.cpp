/*
 * Takes a long-press recognizer through its states with simulated touches and a sped-up timer. One
 * touch feeds two logs: the target view records the touch callbacks it receives, and the
 * recognizer's action records the state at each call. A failure triggers no action and the state
 * goes back to Possible once the touch ends, so the recognizer also stores its final state at
 * reset. Tests send a touch down, let time pass with runPast, and then move or lift.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

using test::UiTest;
using State = GestureRecognizerState;

// Records only which callback ran, not where, so the expected lists do not depend on the
// coordinates of a touch.
class TouchRecordingView : public View {
  public:
    using View::View;
    std::vector<std::string> touches;

    void touchesBegan(Point) override { touches.push_back("began"); }
    void touchesMoved(Point) override { touches.push_back("moved"); }
    void touchesEnded(Point) override { touches.push_back("ended"); }
    void touchesCancelled() override { touches.push_back("cancelled"); }
};

// Keeps the state each gesture ended in; reset() returns it to Possible right after.
class RecordingLongPress : public LongPressGestureRecognizer {
  public:
    using LongPressGestureRecognizer::LongPressGestureRecognizer;
    std::vector<GestureRecognizerState> endStates;

  protected:
    void reset() override {
        // The state must be read before the base reset runs, because afterwards it is Possible and
        // the outcome is lost.
        endStates.push_back(state());
        LongPressGestureRecognizer::reset();
    }
};

// A window with a 100-point square at (100,100) carrying a long-press recognizer
// (0.5 s, 10 points); timers run fifty times faster.
class LongPress : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        Timer::setTimeScale(0.02);
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        target = std::make_shared<TouchRecordingView>(Rect{{100, 100}, {100, 100}});
        window->addSubview(target);
        // The state is copied while the action runs. That is why Ended can appear in the list
        // although the recognizer is back at Possible when the test looks at it.
        press = std::make_shared<RecordingLongPress>(
            [this](GestureRecognizer& r) { actions.push_back(r.state()); });
        target->addGestureRecognizer(press);
    }

    Application& app() { return Application::shared(); }

    std::shared_ptr<Window> window;
    std::shared_ptr<TouchRecordingView> target;
    std::shared_ptr<RecordingLongPress> press;
    std::vector<State> actions;
};

TEST_F(LongPress, RecognizesAHoldOfTheMinimumDurationThenFollowsTheTouchToItsEnd) {
    EXPECT_EQ(press->minimumPressDuration(), 0.5);
    EXPECT_EQ(press->allowableMovement(), 10);
    EXPECT_EQ(press->view(), target);

    EXPECT_EQ(app().simulateTouchDown({150, 150}), target);
    EXPECT_EQ(press->state(), State::Possible);
    // Slightly more than the 0.5 s minimum, so the press timer has fired when the state is
    // checked.
    runPast(0.6);
    EXPECT_EQ(press->state(), State::Began);

    app().simulateTouchMove({200, 250});  // far, but the press is recognized already
    EXPECT_EQ(press->state(), State::Changed);
    // The location is relative to the view: (200, 250) minus its origin (100, 100) gives (100,
    // 150). That is below the 100-point square, so the location is not limited to the view's
    // bounds.
    EXPECT_EQ(press->locationInView(target.get()), (Point{100, 150}));
    app().simulateTouchUp({200, 250});
    EXPECT_EQ(actions, (std::vector<State>{State::Began, State::Changed, State::Ended}));
    EXPECT_EQ(press->state(), State::Possible) << "ready for the next touch";
}

// The allowance is a straight-line distance and includes its limit. From (150, 150), a move of 10
// along x passes and 11 fails. The diagonal cases tell this from a check per axis: 8 in both
// directions is under 10 on either axis, yet the distance is 11.3.
TEST_F(LongPress, FailsWhenTheTouchMovesBeyondTheAllowanceBeforeTheDuration) {
    struct Case {
        const char* name;
        Point moveTo;
        bool recognized;
    };
    const Case cases[] = {
        {"exactly the allowance", {160, 150}, true},
        {"one point beyond", {161, 150}, false},
        {"diagonally beyond", {158, 158}, false},    // 11.3 points
        {"within it diagonally", {157, 157}, true},  // 9.9 points
    };
    for (const auto& c : cases) {
        actions.clear();
        app().simulateTouchDown({150, 150});
        app().simulateTouchMove(c.moveTo);
        // Failure must come with the move itself, so it is checked before time passes. The check
        // after the wait then shows that the timer does not revive a failed press.
        if (!c.recognized) {
            EXPECT_EQ(press->state(), State::Failed) << c.name;
        }
        runPast(0.6);
        EXPECT_EQ(press->state(), c.recognized ? State::Began : State::Failed) << c.name;
        app().simulateTouchUp(c.moveTo);
        // endStates keeps growing from case to case, so only its last entry belongs to the touch
        // just lifted.
        EXPECT_EQ(press->endStates.back(), c.recognized ? State::Ended : State::Failed) << c.name;
        EXPECT_EQ(actions, c.recognized ? (std::vector<State>{State::Began, State::Ended})
                                        : std::vector<State>{})
            << c.name;
    }
}

TEST_F(LongPress, FailsWhenLiftedBeforeTheDuration) {
    app().simulateTouchDown({150, 150});
    app().simulateTouchUp({150, 150});
    EXPECT_EQ(press->endStates, std::vector<State>{State::Failed});
    EXPECT_EQ(press->state(), State::Possible) << "ready for the next touch";
    runPast(0.6);  // the press timer would have fired by now
    EXPECT_TRUE(actions.empty());
    // The press was not recognized, so the view gets its normal end of touch and no cancellation.
    EXPECT_EQ(target->touches, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(LongPress, RecognitionCancelsTheViewsTouchesAndFailsTheOtherRecognizers) {
    auto slower = std::make_shared<LongPressGestureRecognizer>();
    // Twice the default duration, so the target's recognizer reaches its limit first and the other
    // one is still waiting when that happens.
    slower->setMinimumPressDuration(1.0);
    window->addGestureRecognizer(slower);  // an ancestor's recognizer sees the touch too

    app().simulateTouchDown({150, 150});
    EXPECT_EQ(target->touches, std::vector<std::string>{"began"});
    runPast(0.6);
    EXPECT_EQ(press->state(), State::Began);
    EXPECT_EQ(slower->state(), State::Failed);
    // Brings the total to 1.6 s, well past the slower recognizer's own limit of 1 s.
    runPast(1.0);
    EXPECT_EQ(slower->state(), State::Failed) << "its own timer changes nothing";

    app().simulateTouchMove({151, 151});
    app().simulateTouchUp({151, 151});
    // After the cancellation the view hears neither the move nor the lift, although the touch
    // carries on for the recognizer.
    EXPECT_EQ(target->touches, (std::vector<std::string>{"began", "cancelled"}));
}

TEST_F(LongPress, ADisabledRecognizerSeesNothingAndDisablingMidGestureCancelsIt) {
    press->setEnabled(false);
    app().simulateTouchDown({150, 150});
    runPast(0.6);
    app().simulateTouchUp({150, 150});
    EXPECT_TRUE(actions.empty());

    press->setEnabled(true);
    app().simulateTouchDown({150, 150});
    runPast(0.6);
    press->setEnabled(false);
    // Cancelled is reported by setEnabled(false) itself, while the finger is still down. The later
    // lift must not add a third action.
    EXPECT_EQ(actions, (std::vector<State>{State::Began, State::Cancelled}));
    app().simulateTouchUp({150, 150});
    EXPECT_EQ(actions.size(), 2u);
}

}  // namespace
}  // namespace vellora::platform
