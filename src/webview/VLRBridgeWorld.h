#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/ScriptMessageReply.h"
#include "platform/web/WebViewConfiguration.h"

namespace vellora {

// The bridge's handler lives in a script world of its own, which only a script injected
// into the top frame runs in: no frame and no page script can see or call it. That
// script relays what the top document's page side hands it over two DOM events (text
// only) and hands back the replies; the native side still checks the document's origin.
// The relay neither reads nor cuts the text: a string the page joined is copied whole
// when it is read, so the relay hands "id text" on as it came, and the id is taken off
// and put back on the reply here.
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

    struct Relayed {
        std::string_view text;
        // Answers the relay with "id " and the reply's text, or "id " alone when the reply
        // is dropped unanswered, so the page's promise always settles.
        std::shared_ptr<platform::ScriptMessageReply> reply;
    };
    // A posted text as the relay hands it on; nothing for a text posted straight to the
    // handler (an entry or a batch, which opens with a bracket) and for one without an id.
    static std::optional<Relayed> unwrap(std::string_view posted,
                                         std::shared_ptr<platform::ScriptMessageReply> reply);
};

}  // namespace vellora
