/*
 * Builds the JavaScript that gives a page the simulated screen's orientation. current() reads the
 * screen into a State, and the two script builders write a State out as an object literal through
 * the same helper. The start script installs the properties and a hidden setter on window; the
 * change script calls that setter later. So the start script has to run first in a document for a
 * change to have an effect there.
 */
#include "platform/web/ScreenOrientationScript.h"

#include <fmt/format.h>

#include "platform/ui/Screen.h"

namespace vellora::platform {
namespace {

// Installs screen.orientation and window.orientation over whatever the engine offers
// (its own would describe the desktop's monitor); the setter is fixed in place, so a
// page can neither hide it from the shell nor break the next turn.
constexpr const char* kInstall = R"js((function (initial) {
  'use strict';
  if (window.__vlrScreenOrientation) return;
  var state = initial;
  var target = new EventTarget();
  var onchange = null;
  var onorientationchange = null;
  // A handler property takes its turn among the listeners where it was first set.
  var handler = function (on, type, get) {
    var added = false;
    return function (f) {
      if (!added && typeof f === 'function') {
        added = true;
        on.addEventListener(type, function (e) { var h = get(); if (h) h.call(on, e); });
      }
    };
  };
  var listenChange = handler(target, 'change', function () { return onchange; });
  var listenTurn = handler(window, 'orientationchange', function () {
    return onorientationchange; });
  Object.defineProperties(target, {
    type: { get: function () { return state.type; }, enumerable: true },
    angle: { get: function () { return state.angle; }, enumerable: true },
    onchange: { get: function () { return onchange; }, set: function (f) {
      onchange = typeof f === 'function' ? f : null; listenChange(f); }, enumerable: true },
    lock: { value: function () {
      return Promise.reject(new DOMException('Locking the orientation is not supported.',
                                             'NotSupportedError')); } },
    unlock: { value: function () {} }
  });
  Object.defineProperty(Screen.prototype, 'orientation', {
    get: function () { return target; }, configurable: true, enumerable: true });
  Object.defineProperty(window, 'orientation', {
    get: function () { return state.windowOrientation; }, configurable: true, enumerable: true });
  Object.defineProperty(window, 'onorientationchange', {
    get: function () { return onorientationchange; }, set: function (f) {
      onorientationchange = typeof f === 'function' ? f : null; listenTurn(f); },
    configurable: true, enumerable: true });
  Object.defineProperty(window, '__vlrScreenOrientation', { value: function (next) {
    if (next.type === state.type && next.angle === state.angle) return;
    state = next;
    target.dispatchEvent(new Event('change'));
    window.dispatchEvent(new Event('orientationchange'));
  } });
})({});)js";

// Doubled braces are fmt's escape for literal ones. For the type landscape-primary, angle 90 and
// window orientation 90 the result is
// {"type":"landscape-primary","angle":90,"windowOrientation":90}, which is valid both as JSON and
// as a JavaScript expression.
std::string stateLiteral(const ScreenOrientationScript::State& state) {
    // The type is one of four fixed words: no quoting needed.
    return fmt::format(R"({{"type":"{}","angle":{},"windowOrientation":{}}})", state.type,
                       state.angle, state.windowOrientation);
}

}  // namespace

// The word before the dash comes from the bounds and the rest from the interface orientation, so
// the two are independent: bounds of 1280 by 800 in Portrait give landscape-primary with angle 0.
// Equal sides count as portrait.
ScreenOrientationScript::State ScreenOrientationScript::current() {
    const Screen& screen = Screen::main();
    const Rect bounds = screen.bounds();
    // A screen wider than high is landscape whatever the device calls upright (the
    // desktop's), as a browser reports it.
    const bool wide = bounds.width() > bounds.height();
    const char* shape = wide ? "landscape" : "portrait";
    State state;
    switch (screen.interfaceOrientation()) {
        case InterfaceOrientation::Portrait:
            state = {fmt::format("{}-primary", shape), 0, 0};
            break;
        case InterfaceOrientation::LandscapeRight:
            state = {fmt::format("{}-primary", shape), 90, 90};
            break;
        case InterfaceOrientation::PortraitUpsideDown:
            state = {fmt::format("{}-secondary", shape), 180, 180};
            break;
        // The same turn is told in two ranges: angle runs from 0 to 270, while windowOrientation
        // uses -90 for 270.
        case InterfaceOrientation::LandscapeLeft:
            state = {fmt::format("{}-secondary", shape), 270, -90};
            break;
    }
    return state;
}

std::string ScreenOrientationScript::documentStartScript(const State& state) {
    std::string script = kInstall;
    const std::string placeholder = "})({});";
    // The search runs from the end because the argument list is the last thing in the script. The
    // text must match the tail of kInstall exactly: if it is not found, replace() gets npos and
    // throws std::out_of_range.
    script.replace(script.rfind(placeholder), placeholder.size(),
                   "})(" + stateLiteral(state) + ");");
    return script;
}

// The test before the call makes this a no-op in a document where the start script has not run.
// The installed setter ignores a state with the same type and angle, and stores a new one before
// it fires change and then orientationchange, so listeners already read the new values.
std::string ScreenOrientationScript::changeScript(const State& state) {
    return "window.__vlrScreenOrientation && window.__vlrScreenOrientation(" + stateLiteral(state) +
           ");";
}

}  // namespace vellora::platform
