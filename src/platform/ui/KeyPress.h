#pragma once

namespace vellora::platform {

// The keys a desktop user expects native screens to answer; everything else stays
// with the page. BackTab is Shift+Tab; Return is either Enter key.
enum class Key {
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Plus,
    Minus,
    Escape,
    Space,
    Return,
    Tab,
    BackTab
};

}  // namespace vellora::platform
