/*
 * Drives controls with simulated touches sent through the shared Application, or through their
 * setters where no touch is needed, and compares what they report with exact expected sequences.
 * Two logs are kept apart: the fixture's events list holds what a target of the control hears, and
 * the calls list of TrackingControl holds which tracking hooks ran. Comparing whole lists checks
 * the order of the entries and also that nothing extra was sent. The button and label tests need
 * no touch, so they use views that are never placed in the window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

using test::UiTest;

// Expects a single event, not a mask: a combination such as TouchDown | TouchCancel matches no
// case and gives "?", which then shows up as a mismatch in the compared list.
std::string eventName(unsigned event) {
    switch (event) {
        case ControlEvent::TouchDown:
            return "down";
        case ControlEvent::TouchUpInside:
            return "up-inside";
        case ControlEvent::TouchUpOutside:
            return "up-outside";
        case ControlEvent::TouchCancel:
            return "cancel";
        case ControlEvent::ValueChanged:
            return "changed";
        default:
            return "?";
    }
}

// A control that records how tracking went, and may stop tracking outside its bounds.
class TrackingControl : public Control {
  public:
    using Control::Control;
    // Entries carry only the x coordinate, cut to a whole number so that they read "begin 10" and
    // not "begin 10.000000". The point is in the control's own coordinates: a touch at window x
    // 110 on a control at x 100 is logged as 10.
    std::vector<std::string> calls;
    bool stopOutside = false;

  protected:
    bool beginTracking(Point p) override {
        calls.push_back("begin " + std::to_string(static_cast<int>(p.x)));
        return true;
    }
    bool continueTracking(Point p) override {
        calls.push_back("continue " + std::to_string(static_cast<int>(p.x)));
        // With stopOutside off this is true wherever the touch goes. With it on, the first point
        // outside the bounds returns false and ends tracking.
        return !stopOutside || bounds().contains(p);
    }
    void endTracking(Point p) override {
        calls.push_back("end " + std::to_string(static_cast<int>(p.x)));
    }
    void cancelTracking() override { calls.push_back("cancel"); }
};

class Controls : public UiTest {
  protected:
    // The base fixture is set up first, then the window is made key and visible before a test
    // places a control in it and sends touches.
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
    }

    // Adds the control to the window and subscribes to the five events that eventName can name. It
    // returns the same pointer with its concrete type, so a test can build, place and keep a
    // TrackingControl in one expression.
    template <typename T>
    std::shared_ptr<T> place(std::shared_ptr<T> control) {
        window->addSubview(control);
        control->addTarget(
            ControlEvent::TouchDown | ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside |
                ControlEvent::TouchCancel | ControlEvent::ValueChanged,
            [this](Control& c, unsigned event) {
                // The highlight is read while the event is being delivered, so the suffix shows
                // the order inside the control: "down lit" means the highlight was set before
                // TouchDown went out, and a plain "up-inside" means it was cleared before the lift
                // was reported.
                events.push_back(eventName(event) + (c.isHighlighted() ? " lit" : ""));
            });
        return control;
    }

    Application& app() { return Application::shared(); }

    // Held here for the length of the test because the application keeps only a weak reference to
    // its windows.
    std::shared_ptr<Window> window;
    std::vector<std::string> events;
};

// The control covers x 100 to 200 and y 100 to 150, so a move to x 300 leaves it. In the third
// case no move is sent on the way back: the lift at x 150 alone decides for "up-inside", although
// the highlight was already off.
TEST_F(Controls, TouchIsTrackedWithHighlightWhileInsideAndReportedByWhereItLifts) {
    struct Case {
        const char* name;
        Point moveTo;
        Point liftAt;
        std::vector<std::string> events;
        bool highlightedAfterMove;
    } const cases[] = {
        {"stays inside", {120, 130}, {120, 130}, {"down lit", "up-inside"}, true},
        {"leaves", {300, 130}, {300, 130}, {"down lit", "up-outside"}, false},
        {"leaves and comes back", {300, 130}, {150, 130}, {"down lit", "up-inside"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture and outlives an iteration, so it is emptied before the
        // next control is placed.
        events.clear();
        auto control = place(std::make_shared<TrackingControl>(Rect{{100, 100}, {100, 50}}));
        EXPECT_EQ(app().simulateTouchDown({110, 120}), control);
        EXPECT_TRUE(control->isHighlighted());
        EXPECT_TRUE(control->isTracking());
        app().simulateTouchMove(c.moveTo);
        EXPECT_EQ(control->isHighlighted(), c.highlightedAfterMove);
        app().simulateTouchUp(c.liftAt);
        EXPECT_FALSE(control->isHighlighted());
        EXPECT_FALSE(control->isTracking());
        EXPECT_EQ(events, c.events);
        // Each case places a new control on the same rectangle, so the old one is taken out first
        // and cannot compete for the next touch.
        control->removeFromSuperview();
    }
}

// Two things are told apart here: continueTracking refusing only stops further continue calls,
// while the touch itself still belongs to the control. The move to window x 250 is local x 150,
// outside the width of 100, so it is the last one logged. The lift at 160 still yields "end 60"
// and, being inside, "up-inside".
TEST_F(Controls, TrackingStopsWhenContinueRefusesButTheLiftIsStillReported) {
    auto control = place(std::make_shared<TrackingControl>(Rect{{100, 100}, {100, 50}}));
    control->stopOutside = true;
    app().simulateTouchDown({110, 120});
    app().simulateTouchMove({150, 120});
    app().simulateTouchMove({250, 120});  // outside: tracking stops here
    app().simulateTouchMove({160, 120});  // not heard any more
    app().simulateTouchUp({160, 120});
    EXPECT_EQ(control->calls,
              (std::vector<std::string>{"begin 10", "continue 50", "continue 150", "end 60"}));
    EXPECT_EQ(events, (std::vector<std::string>{"down lit", "up-inside"}));
}

TEST_F(Controls, DisabledControlTakesNoTouchAndDisablingMidTouchCancelsIt) {
    auto control = place(std::make_shared<TrackingControl>(Rect{{100, 100}, {100, 50}}));
    control->setEnabled(false);
    EXPECT_EQ(control->state(), ControlState::Disabled);
    app().simulateTap({150, 120});
    EXPECT_TRUE(events.empty());

    // The calls list is not cleared after the disabled tap. Finding only "begin 50" and "cancel"
    // at the end therefore also shows that the tap never reached beginTracking.
    control->setEnabled(true);
    app().simulateTouchDown({150, 120});
    control->setEnabled(false);
    EXPECT_FALSE(control->isHighlighted());
    // The touch was cancelled when the control was disabled, so this lift must add neither an
    // event nor a tracking call.
    app().simulateTouchUp({150, 120});
    EXPECT_EQ(events, (std::vector<std::string>{"down lit", "cancel"}));
    EXPECT_EQ(control->calls, (std::vector<std::string>{"begin 50", "cancel"}));
}

// Only Normal and Highlighted get a colour. Disabled has none, so it must resolve to the black of
// Normal and not keep the white that was current just before.
TEST_F(Controls, ButtonTitleColourFollowsStateAndFallsBackToNormal) {
    auto button = std::make_shared<Button>(Rect{{0, 0}, {80, 30}});
    button->setTitleColor(Color::black(), ControlState::Normal);
    button->setTitleColor(Color::white(), ControlState::Highlighted);
    EXPECT_EQ(button->currentTitleColor(), Color::black());
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitleColor(), Color::white());
    button->setHighlighted(false);
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitleColor(), Color::black()) << "no colour of its own: normal";

    std::vector<ViewChange> changes;
    // Installed after the colour and state changes, so the list holds only what setTitle
    // announces.
    button->setChangeObserver([&](View&, ViewChange change) { changes.push_back(change); });
    button->setTitle("Done");
    button->setTitle("Done");  // unchanged: not announced
    EXPECT_EQ(changes, std::vector<ViewChange>{ViewChange::Content});
    EXPECT_EQ(button->titleSize(), Font::systemFontOfSize(15).sizeOfText("Done"));
    EXPECT_GT(button->titleSize().width, 0);
}

TEST_F(Controls, SegmentTapSelectsOnlyEnabledOtherSegmentsAndReportsTheChange) {
    auto control = place(std::make_shared<SegmentedControl>(
        Rect{{0, 100}, {120, 30}},
        std::vector<SegmentedControl::Segment>{
            {"A", nullptr, true}, {"B", nullptr, true}, {"C", nullptr, true}}));
    // Segment 0 starts selected and segment 1 is disabled, which gives the taps below one segment
    // of each kind. The control is 120 wide with three segments of 40, so x 10 falls in segment 0,
    // x 50 in segment 1, and x 100 and 119 in segment 2.
    control->setSelectedSegmentIndex(0);
    control->setEnabledForSegmentAtIndex(false, 1);
    struct Case {
        double x;
        int selected;
        bool changed;
    } const cases[] = {
        {10, 0, false},   // the selected segment again
        {50, 0, false},   // a disabled segment
        {100, 2, true},   // an enabled one
        {119, 2, false},  // the same again
    };
    // The cases share one control and depend on their order: the tap at 119 changes nothing only
    // because the tap at 100 has already selected segment 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        events.clear();
        app().simulateTap({c.x, 110});
        EXPECT_EQ(control->selectedSegmentIndex(), c.selected);
        // A tap also records touch events, so the list is searched for "changed" and not compared
        // as a whole.
        EXPECT_EQ(std::find(events.begin(), events.end(), "changed") != events.end(), c.changed);
    }
    // Valid indexes are 0 to 2. Setting 7 clears the selection instead of keeping segment 2, and
    // asking about index 3, one past the end, answers false.
    control->setSelectedSegmentIndex(7);
    EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::NoSegment);
    EXPECT_FALSE(control->isEnabledForSegmentAtIndex(1));
    EXPECT_FALSE(control->isEnabledForSegmentAtIndex(3));
}

TEST_F(Controls, LabelShrinksLongTextDownToItsMinimumScale) {
    Label label(Rect{{0, 0}, {100, 20}});
    label.setFontSize(20);
    label.setText("Short");
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumScaleFactor(0.75);
    EXPECT_EQ(label.fittedFontSize(), 20) << "fits: not shrunk";

    // Nine tenths of the room the text needs: it shrinks to about nine tenths.
    const double natural = Font::systemFontOfSize(20).sizeOfText("A somewhat longer").width;
    // A zero width would make the frame below zero wide and the shrinking check meaningless, so
    // the test stops here in that case.
    ASSERT_GT(natural, 0);
    label.setFrame(Rect{{0, 0}, {natural * 0.9, 20}});
    label.setText("A somewhat longer");
    // The text has nine tenths of the width it needs at size 20, and 20 * 0.9 = 18, which is above
    // the floor of 20 * 0.75 = 15. The scale factor does not limit the result here.
    EXPECT_NEAR(label.fittedFontSize(), 18, 0.01);
    EXPECT_LE(label.textSize().width, natural * 0.9 + 1);
    label.setFrame(Rect{{0, 0}, {100, 20}});
    label.setText(std::string(200, 'W'));
    EXPECT_EQ(label.fittedFontSize(), 15) << "never below 0.75 of 20";
    label.setAdjustsFontSizeToFitWidth(false);
    // Turning the adjustment off brings back the full 20, so shrinking does not overwrite the font
    // size that was set.
    EXPECT_EQ(label.fittedFontSize(), 20);
}

}  // namespace
}  // namespace vellora::platform
