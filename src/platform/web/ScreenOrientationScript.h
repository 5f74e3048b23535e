#pragma once

#include <string>

namespace vellora::platform {

// What a page sees of the simulated device's orientation, as a browser on a phone shows
// it: screen.orientation (type, angle, its change event, lock and unlock),
// window.orientation and the orientationchange event on window. The script starts with
// every document of a web view's top frame; a turn of the interface reaches the shown
// document as one change. Main thread only.
class ScreenOrientationScript {
  public:
    struct State {
        std::string type;           // "portrait-primary", "landscape-primary", ...
        int angle = 0;              // 0, 90, 180, 270
        int windowOrientation = 0;  // 0, 90, 180, -90

        bool operator==(const State&) const = default;
    };

    // The simulated screen's orientation now.
    static State current();
    // Run at document start: installs the page's view of the orientation, at this state.
    static std::string documentStartScript(const State& state);
    // Run in the shown document: moves it to this state and fires the events.
    static std::string changeScript(const State& state);
};

}  // namespace vellora::platform
