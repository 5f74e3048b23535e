#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

using test::UiTest;

// A window whose whole screen is one view; timers run fifty times faster.
class Gestures : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        Timer::setTimeScale(0.02);
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        target = std::make_shared<View>(Rect{{0, 0}, {390, 844}});
        window->addSubview(target);
    }

    std::shared_ptr<TapGestureRecognizer> tap(const std::string& name, int taps, int touches) {
        auto recognizer = std::make_shared<TapGestureRecognizer>(
            [this, name](GestureRecognizer&) { heard.push_back(name); });
        recognizer->setNumberOfTapsRequired(taps);
        recognizer->setNumberOfTouchesRequired(touches);
        target->addGestureRecognizer(recognizer);
        return recognizer;
    }

    Application& app() { return Application::shared(); }

    std::shared_ptr<Window> window;
    std::shared_ptr<View> target;
    std::vector<std::string> heard;
};

TEST_F(Gestures, TapCountAndFingerCountMustMatch) {
    tap("single", 1, 1);
    tap("double", 2, 1);
    tap("two-finger", 1, 2);
    struct Case {
        const char* name;
        std::vector<int> touchesPerTap;
        std::vector<std::string> heard;
    } const cases[] = {
        {"one finger once", {1}, {"single"}},
        {"two fingers once", {2}, {"two-finger"}},
        // Recognizers of one touch exclude each other: the single tap takes each
        // touch and the double tap fails (see the failure requirement below).
        {"one finger twice", {1, 1}, {"single", "single"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        for (const int touches : c.touchesPerTap) {
            app().simulateTap({100, 100}, touches);
        }
        runPast(0.5);  // every sequence is over
        EXPECT_EQ(heard, c.heard);
    }
}

// A single tap that waits for a double tap must fire once the double tap has failed
// (its interval ran out), and never when the double tap is made.
TEST_F(Gestures, SingleTapWaitsForTheDoubleTapItRequiresToFail) {
    auto single = tap("single", 1, 1);
    auto twice = tap("double", 2, 1);
    single->requireGestureRecognizerToFail(twice);

    app().simulateTap({100, 100});
    EXPECT_TRUE(heard.empty()) << "still waiting for the double tap";
    runPast(0.5);
    EXPECT_EQ(heard, std::vector<std::string>{"single"});

    heard.clear();
    app().simulateTap({100, 100});
    app().simulateTap({105, 102});
    runPast(0.5);
    EXPECT_EQ(heard, std::vector<std::string>{"double"});

    heard.clear();
    app().simulateTap({100, 100});
    app().simulateTap({300, 500});  // too far from the first: the double tap fails
    runPast(0.5);
    EXPECT_EQ(heard, std::vector<std::string>{"single"})
        << "the first tap counts once the double tap failed";
    EXPECT_EQ(single->state(), GestureRecognizerState::Possible);
    EXPECT_EQ(twice->state(), GestureRecognizerState::Possible);
}

TEST_F(Gestures, TapFailsWhenTheFingerMovesOrTheNextTapComesLate) {
    tap("double", 2, 1);
    app().simulateTouchDown({100, 100});
    app().simulateTouchMove({100, 130});
    app().simulateTouchUp({100, 130});
    app().simulateTap({100, 130});
    EXPECT_TRUE(heard.empty()) << "a drag is no tap";

    runPast(0.5);
    app().simulateTap({100, 100});
    runPast(0.5);
    app().simulateTap({100, 100});
    runPast(0.5);
    EXPECT_TRUE(heard.empty()) << "taps too far apart in time";
}

TEST_F(Gestures, SwipeRecognizesOnlyItsDirections) {
    auto swipe = std::make_shared<SwipeGestureRecognizer>([this](GestureRecognizer& r) {
        heard.push_back(
            std::to_string(static_cast<SwipeGestureRecognizer&>(r).recognizedDirection()));
    });
    swipe->setDirection(SwipeDirection::Left | SwipeDirection::Right);
    target->addGestureRecognizer(swipe);
    struct Case {
        Point to;
        std::vector<std::string> heard;
    } const cases[] = {
        {{260, 410}, {std::to_string(SwipeDirection::Right)}},
        {{140, 390}, {std::to_string(SwipeDirection::Left)}},
        {{200, 300}, {}},  // up: not allowed
        {{230, 400}, {}},  // too short
    };
    for (const auto& c : cases) {
        heard.clear();
        app().simulateTouchDown({200, 400});
        app().simulateTouchMove(c.to);
        app().simulateTouchUp(c.to);
        EXPECT_EQ(heard, c.heard) << c.to.x << "," << c.to.y;
    }
}

}  // namespace
}  // namespace vellora::platform
