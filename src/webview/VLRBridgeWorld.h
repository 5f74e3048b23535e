#pragma once

#include <string>

#include "platform/web/WebViewConfiguration.h"

namespace vellora {

// The bridge's handler lives in a script world of its own, which only a script injected
// into the top frame runs in: no frame and no page script can see or call it. That
// script relays what the top document's page side hands it over two DOM events (text
// only) and hands back the replies; the native side still checks the document's origin.
class VLRBridgeWorld {
  public:
    static constexpr const char* kWorld = "vellora-bridge";
    // What the page dispatches on its document: "id text"; the relay cancels it when it
    // took the text, so the page knows at once whether a bridge is there.
    static constexpr const char* kPostEvent = "vellora:post";
    // What the relay dispatches back: "id reply" (empty reply text for none).
    static constexpr const char* kReplyEvent = "vellora:reply";

    // Puts the handler of that name into the bridge's world, with the relay.
    static void install(platform::WebViewConfiguration& configuration,
                        const std::string& handlerName);
    static std::string script(const std::string& handlerName);
};

}  // namespace vellora
