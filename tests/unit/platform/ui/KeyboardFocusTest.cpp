#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

using test::UiTest;

// A screen that notes the keys that reach it.
class KeyedController : public ViewController {
  public:
    std::vector<Key> keys;
    bool keyPressed(Key key) override {
        keys.push_back(key);
        return true;
    }
};

class KeyboardFocus : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<Window>();
        root = std::make_shared<KeyedController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    // A button named by its title, noting its taps in the journal.
    std::shared_ptr<Button> button(const std::string& name, Rect frame,
                                   const std::shared_ptr<View>& into) {
        auto b = std::make_shared<Button>(frame);
        b->setTitle(name);
        b->addTarget(ControlEvent::TouchUpInside,
                     [this, name](Control&, unsigned) { journal.push_back(name); });
        into->addSubview(b);
        return b;
    }

    // The titles of the focused control after each Tab (or Shift+Tab).
    std::vector<std::string> tabs(int count, bool backwards = false) {
        std::vector<std::string> seen;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(
                Application::shared().simulateKeyPress(backwards ? Key::BackTab : Key::Tab));
            const auto focused = std::dynamic_pointer_cast<Button>(window->focusedControl());
            seen.push_back(focused ? focused->title() : "(none)");
        }
        return seen;
    }

    std::shared_ptr<KeyedController> present() {
        auto screen = std::make_shared<KeyedController>();
        root->presentViewController(screen, false, {});
        return screen;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<KeyedController> root;
    std::vector<std::string> journal;
};

// Tab goes through the controls in view order, depth first and back to front, round from
// the last to the first; Shift+Tab the other way. What cannot take a touch is no stop.
TEST_F(KeyboardFocus, TabVisitsTheControlsThatCanTakeATouchInViewOrder) {
    const auto& page = root->view();
    button("a", {{10, 10}, {40, 30}}, page);
    auto bar = std::make_shared<View>(Rect{{0, 100}, {300, 44}});
    page->addSubview(bar);
    button("b", {{10, 5}, {40, 30}}, bar);
    button("c", {{60, 5}, {40, 30}}, bar);
    button("disabled", {{110, 5}, {40, 30}}, bar)->setEnabled(false);
    button("hidden", {{160, 5}, {40, 30}}, bar)->setHidden(true);
    button("clear", {{210, 5}, {40, 30}}, bar)->setAlpha(0);
    auto inert = std::make_shared<View>(Rect{{0, 200}, {300, 44}});
    inert->setUserInteractionEnabled(false);
    page->addSubview(inert);
    button("inert", {{10, 5}, {40, 30}}, inert);
    button("off the window", {{-100, 300}, {40, 30}}, page);
    button("d", {{10, 400}, {40, 30}}, page);

    EXPECT_EQ(tabs(5), (std::vector<std::string>{"a", "b", "c", "d", "a"}));
    EXPECT_EQ(tabs(3, true), (std::vector<std::string>{"d", "c", "b"}));
    // A control that stops taking the focus has lost it; Tab goes on from the start.
    window->focusedControl()->setEnabled(false);
    EXPECT_EQ(window->focusedControl(), nullptr);
    EXPECT_EQ(tabs(2), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(window->focusableControls().size(), 3U);
}

// Space and Return tap the focused control; keys it does not use, and every key while
// nothing has the focus, go to the screen's controller.
TEST_F(KeyboardFocus, SpaceAndReturnTapTheFocusedControlOtherKeysGoToTheScreen) {
    auto& app = Application::shared();
    auto done = button("done", {{10, 10}, {60, 30}}, root->view());
    EXPECT_TRUE(app.simulateKeyPress(Key::Space));
    EXPECT_TRUE(journal.empty());
    ASSERT_TRUE(window->setFocusedControl(done));
    EXPECT_TRUE(app.simulateKeyPress(Key::Space));
    EXPECT_TRUE(app.simulateKeyPress(Key::Return));
    EXPECT_TRUE(app.simulateKeyPress(Key::Left));
    EXPECT_EQ(journal, (std::vector<std::string>{"done", "done"}));
    EXPECT_EQ(root->keys, (std::vector<Key>{Key::Space, Key::Left}));

    // A control that cannot take the focus is refused it.
    auto hidden = button("hidden", {{100, 10}, {60, 30}}, root->view());
    hidden->setHidden(true);
    EXPECT_FALSE(window->setFocusedControl(hidden));
    EXPECT_EQ(window->focusedControl(), done);
    EXPECT_TRUE(window->setFocusedControl(nullptr));
    EXPECT_EQ(window->focusedControl(), nullptr);
}

// A presented screen takes the focus from the page it covers: Tab starts on its own
// controls and never reaches the page's; the page's focused control loses the focus and
// Space goes to the screen. A screen without controls still keeps Tab from the page.
TEST_F(KeyboardFocus, FocusStaysOnThePresentedScreen) {
    auto& app = Application::shared();
    auto pageButton = button("page", {{10, 10}, {60, 30}}, root->view());
    ASSERT_TRUE(window->setFocusedControl(pageButton));

    const auto screen = present();
    EXPECT_EQ(window->focusedControl(), nullptr);
    EXPECT_FALSE(window->setFocusedControl(pageButton));
    EXPECT_TRUE(app.simulateKeyPress(Key::Space));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(screen->keys, (std::vector<Key>{Key::Space}));
    EXPECT_TRUE(app.simulateKeyPress(Key::Tab)) << "a screen keeps Tab from the page";
    EXPECT_EQ(window->focusedControl(), nullptr);

    button("close", {{10, 10}, {60, 30}}, screen->view());
    button("play", {{100, 10}, {60, 30}}, screen->view());
    EXPECT_EQ(tabs(3), (std::vector<std::string>{"close", "play", "close"}));
    EXPECT_TRUE(app.simulateKeyPress(Key::Return));
    EXPECT_EQ(journal, (std::vector<std::string>{"close"}));

    // With the screen gone, the page's controls take the focus again; a page without any
    // leaves Tab to whatever else takes it (the web page).
    bool dismissed = false;
    root->dismissViewControllerAnimated(false, [&] { dismissed = true; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return dismissed; }));
    EXPECT_EQ(tabs(1), (std::vector<std::string>{"page"}));
    pageButton->removeFromSuperview();
    EXPECT_FALSE(app.simulateKeyPress(Key::Tab));
}

// Focused, a slider steps with the arrows and a segmented control moves its selection
// over enabled segments; each change is reported.
TEST_F(KeyboardFocus, ArrowsStepAFocusedSliderAndSegmentedControl) {
    auto& app = Application::shared();
    std::vector<std::string> changes;
    auto slider = std::make_shared<Slider>(Rect{{10, 10}, {200, 30}});
    slider->setRange(0, 40);
    slider->setValue(20);
    slider->addTarget(ControlEvent::ValueChanged, [&](Control& c, unsigned) {
        changes.push_back("slider " +
                          std::to_string(static_cast<int>(static_cast<Slider&>(c).value())));
    });
    auto modes = std::make_shared<SegmentedControl>(
        Rect{{10, 60}, {150, 30}},
        std::vector<SegmentedControl::Segment>{{"a", {}, true}, {"b", {}, false}, {"c", {}, true}});
    modes->setSelectedSegmentIndex(0);
    modes->addTarget(ControlEvent::ValueChanged, [&](Control& c, unsigned) {
        changes.push_back("mode " +
                          std::to_string(static_cast<SegmentedControl&>(c).selectedSegmentIndex()));
    });
    root->view()->addSubview(slider);
    root->view()->addSubview(modes);

    struct Step {
        std::shared_ptr<Control> control;
        Key key;
        const char* change;  // null: nothing reported
        bool toScreen;       // the key went on to the screen's controller
    } const steps[] = {
        {slider, Key::Right, "slider 22", false},
        {slider, Key::Down, "slider 20", false},
        {slider, Key::Space, nullptr, true},
        {modes, Key::Right, "mode 2", false},   // over the disabled segment
        {modes, Key::Right, nullptr, false},    // already the last: no change, key kept
        {modes, Key::Return, "mode 0", false},  // round to the first
        {modes, Key::Left, nullptr, false},
        {modes, Key::Escape, nullptr, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(&step - steps));
        changes.clear();
        root->keys.clear();
        ASSERT_TRUE(window->setFocusedControl(step.control));
        EXPECT_TRUE(app.simulateKeyPress(step.key));
        EXPECT_EQ(changes,
                  step.change ? std::vector<std::string>{step.change} : std::vector<std::string>{});
        EXPECT_EQ(root->keys.size(), step.toScreen ? 1U : 0U);
    }
    slider->setValue(40);
    changes.clear();
    window->setFocusedControl(slider);
    app.simulateKeyPress(Key::Up);
    EXPECT_TRUE(changes.empty()) << "a slider at its maximum reports no change";
}

}  // namespace
}  // namespace vellora::platform
