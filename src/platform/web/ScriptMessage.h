#pragma once

#include <string>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// A message a page posted with window.webkit.messageHandlers.<name>.postMessage(body),
// its body as the JSON form of the posted value.
struct ScriptMessage {
    std::string name;
    Json body;
};

}  // namespace vellora::platform
