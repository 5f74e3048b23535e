#pragma once

#include <exception>
#include <functional>

#include "platform/foundation/Log.h"

namespace vellora::platform {

// Runs work at a thread or main-loop boundary: an exception stops here, logged.
inline void runGuarded(const char* where, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        Log::format("Uncaught exception in {}: {}", where, e.what());
    } catch (...) {
        Log::format("Uncaught exception in {}", where);
    }
}

}  // namespace vellora::platform
