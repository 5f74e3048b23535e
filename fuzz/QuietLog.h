#pragma once

#include <string_view>

#include "platform/foundation/Log.h"

namespace vellora::fuzz {

// The readers log what they refuse; millions of inputs would drown the fuzzer's own output.
inline void quietLog() {
    static const bool quiet = [] {
        platform::Log::setSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
}

}  // namespace vellora::fuzz
