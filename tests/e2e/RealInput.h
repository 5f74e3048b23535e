#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"
#include "platform/ui/gtk/GtkWindowMirror.h"

namespace vellora::test {

// The pointer and keys as a person's arrive: XTest events sent through the X server to
// the real window on the test display, at the places where the model puts its views.
// Each call returns once the server has the events and the window has had a moment to
// take them; the test then waits for what they should cause.
class RealInput {
  public:
    RealInput();
    ~RealInput();
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    bool available() const { return available_; }

    // Where a point of the view (its bounds' coordinates; the middle when not given) lies
    // on the X screen, through the window the mirror shows; empty while not on screen.
    static std::optional<platform::Point> rootPoint(platform::GtkWindowMirror& mirror,
                                                    const platform::View& view,
                                                    std::optional<platform::Point> local = {});
    // A point of the model's screen on the X screen.
    static std::optional<platform::Point> screenToRoot(platform::GtkWindowMirror& mirror,
                                                       platform::Point screen);

    void moveTo(platform::Point root);
    void press(unsigned button = 1);
    void release(unsigned button = 1);
    // Clicks (count of them in quick succession: 2 is a double click) at a root point.
    void click(platform::Point root, unsigned button = 1, int count = 1);
    // Clicks at the view's place; false when it is not on screen.
    bool click(platform::GtkWindowMirror& mirror, const platform::View& view,
               std::optional<platform::Point> local = {}, unsigned button = 1, int count = 1);
    // Presses, moves in steps and releases: a drag, as a finger pans.
    void drag(platform::Point from, platform::Point to, int steps = 8);
    // Wheel notches at a root point: positive down, negative up; with ctrl held when asked.
    void wheel(platform::Point root, int notches, bool ctrl = false);
    // A key pressed and released, by its X keysym name ("Escape", "space", "Right", "a"),
    // with a modifier (its keysym name: "Shift_L") held around it when given.
    void key(const char* name, const char* modifier = nullptr);

    // Lets the window take what the server has sent.
    static void settle();

  private:
    void fakeKey(const char* name, bool down);
    void sync();

    void* display_ = nullptr;  // the Xlib display
    bool available_ = false;
};

// Script for a page that notes every pointer, wheel and key event reaching it, in
// window.hits, before any handler of its own can stop it.
constexpr const char* kHitRecorder =
    "window.hits = [];"
    "['pointerdown', 'pointerup', 'click', 'dblclick', 'contextmenu', 'wheel', 'keydown',"
    " 'touchstart'].forEach(function (type) {"
    "  window.addEventListener(type, function () { window.hits.push(type); }, true);"
    "});";

}  // namespace vellora::test
