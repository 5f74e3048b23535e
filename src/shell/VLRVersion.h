#pragma once

namespace vellora {

// The product's version: the start-up line, the device information and `vellora --version`
// all give this one.
inline constexpr char kVelloraVersion[] = "6.2.0";

}  // namespace vellora
