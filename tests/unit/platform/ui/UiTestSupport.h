#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

namespace vellora::platform {

// Readable failures for geometry comparisons.
inline void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const Size& s, std::ostream* os) {
    *os << s.width << "x" << s.height;
}
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << "x" << r.size.height
        << "}";
}

}  // namespace vellora::platform

namespace vellora::platform::test {

// Every UI test starts from a fresh application (phone screen in portrait, no
// windows, no animations) and leaves the timer scale as it found it.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override { Application::shared().resetForTesting(); }
    void TearDown() override {
        Application::shared().resetForTesting();
        Timer::setTimeScale(1.0);
    }

    // Runs the main loop until a timer of this many seconds (scaled like every
    // timer) fires: everything timed shorter and started earlier has happened.
    static void runPast(double seconds) {
        bool fired = false;
        Timer marker(std::chrono::milliseconds(std::llround(seconds * 1000)), false,
                     [&] { fired = true; });
        ASSERT_TRUE(RunLoop::runUntil([&] { return fired; }));
    }

    // Runs the main loop until everything posted so far to the main queue has run.
    static void drainMainQueue() {
        bool done = false;
        MainQueue::post([&] { done = true; });
        ASSERT_TRUE(RunLoop::runUntil([&] { return done; }));
    }
};

// Writes every callback it hears to a shared journal as "<name>.<callback>".
class RecordingController : public ViewController {
  public:
    RecordingController(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {}

    // Layout passes come whenever the main loop turns; most tests leave them out.
    bool recordsLayout = false;

    void loadView() override {
        note("loadView");
        ViewController::loadView();
    }
    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool animated) override { note("willAppear", animated); }
    void viewDidAppear(bool animated) override { note("didAppear", animated); }
    void viewWillDisappear(bool animated) override { note("willDisappear", animated); }
    void viewDidDisappear(bool animated) override { note("didDisappear", animated); }
    void viewWillLayoutSubviews() override {
        if (recordsLayout) {
            note("willLayout");
        }
    }
    void viewDidLayoutSubviews() override {
        if (recordsLayout) {
            note("didLayout");
        }
    }
    void viewWillTransitionToSize(Size size) override {
        note("transitionTo " + std::to_string(static_cast<int>(size.width)) + "x" +
             std::to_string(static_cast<int>(size.height)));
        ViewController::viewWillTransitionToSize(size);
    }

  private:
    void note(const std::string& what) { journal_.push_back(name_ + "." + what); }
    void note(const std::string& what, bool animated) {
        note(what + (animated ? " animated" : ""));
    }

    std::string name_;
    std::vector<std::string>& journal_;
};

}  // namespace vellora::platform::test
