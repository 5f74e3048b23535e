#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/web/ScriptMessageReply.h"

namespace vellora::platform {

// A message a page posted with window.webkit.messageHandlers.<name>.postMessage(body),
// its body as the JSON form of the posted value. The reply is there when the handler
// was registered to reply and the page awaits it.
struct ScriptMessage {
    std::string name;
    Json body;
    std::shared_ptr<ScriptMessageReply> reply = nullptr;
};

}  // namespace vellora::platform
