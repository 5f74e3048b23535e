#pragma once

namespace vellora::platform {

// The keys a desktop user expects native screens to answer; everything else stays
// with the page.
enum class Key { Left, Right, Up, Down, PageUp, PageDown, Plus, Minus, Escape, Space };

}  // namespace vellora::platform
