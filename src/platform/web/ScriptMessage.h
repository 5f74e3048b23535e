#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/web/ScriptMessageReply.h"

namespace vellora::platform {

// A message a page posted with window.webkit.messageHandlers.<name>.postMessage(body),
// its body as the JSON form of the posted value. The reply is there when the handler
// was registered to reply and the page awaits it.
struct ScriptMessage {
    std::string name;
    Json body;
    std::shared_ptr<ScriptMessageReply> reply = nullptr;
    // The URL of the top document the web view showed when the message arrived (the
    // committed one, not a load still in progress); nothing when it shows none.
    std::optional<URL> documentURL = std::nullopt;
};

}  // namespace vellora::platform
