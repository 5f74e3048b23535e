/*
 * Connects the page with a message handler that sits in a script world of its own, and pairs each
 * reply with its request through an id in front of the text. install gives the handler and the
 * relay script the same world; the script turns the page's DOM events into posts and the replies
 * into events. On the native side unwrap splits "id text" and wraps the reply object, so that the
 * id goes back in front of the answer, or alone when no answer is given.
 */
#include "webview/VLRBridgeWorld.h"

#include <fmt/format.h>

#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Json.h"

namespace vellora {
namespace {

using platform::MainQueue;
using platform::ScriptMessageReply;

// Puts the relay's id back in front of the reply.
class RelayedReply : public ScriptMessageReply {
  public:
    // The id is copied, since it arrives as a view into the posted text and the reply may come
    // long after that text is gone. Id "7" gives the prefix "7 ".
    RelayedReply(std::shared_ptr<ScriptMessageReply> reply, std::string_view id)
        : reply_(std::move(reply)), prefix_(id) {
        prefix_ += ' ';
    }
    RelayedReply(const RelayedReply&) = delete;
    RelayedReply& operator=(const RelayedReply&) = delete;
    ~RelayedReply() override {
        if (!reply_) {
            return;
        }
        // Never answered: the page still hears that nothing comes.
        if (MainQueue::isMainThread()) {
            reply_->answer(std::move(prefix_));
        } else {
            // This object is ending, so the closure takes over both the reply and the prefix; it
            // is mutable because it moves the prefix on.
            MainQueue::post([reply = std::move(reply_), prefix = std::move(prefix_)]() mutable {
                reply->answer(std::move(prefix));
            });
        }
    }

    void answer(std::string text) override {
        // The first answer empties reply_, so a second one is dropped and the destructor stays
        // silent. With id "7" the text "ok" leaves as "7 ok".
        if (!reply_) {
            return;
        }
        text.insert(0, prefix_);
        std::exchange(reply_, nullptr)->answer(std::move(text));
    }

  private:
    std::shared_ptr<ScriptMessageReply> reply_;
    std::string prefix_;
};

}  // namespace

// The three names go in as JSON strings, which serve as quoted script literals; the doubled braces
// are fmt's escape for single ones.
std::string VLRBridgeWorld::script(const std::string& handlerName) {
    // Runs before any script of the page. Only text crosses between the worlds: an
    // object would be copied, and nothing of this world may reach the page's.
    return fmt::format(R"js((function () {{
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[{0}];
  if (!handler) {{ return; }}
  var post = handler.postMessage.bind(handler);
  var doc = document;
  var CustomEventType = CustomEvent;
  function answer(text) {{
    doc.dispatchEvent(new CustomEventType({2}, {{ detail: text }}));
  }}
  doc.addEventListener({1}, function (event) {{
    var detail = event.detail;
    if (typeof detail !== 'string') {{ return; }}
    event.preventDefault();
    event.stopImmediatePropagation();
    // Empty: the page asking whether a bridge is there.
    if (detail.length === 0) {{ return; }}
    var reply;
    try {{
      reply = post(detail);
    }} catch (e) {{
      var space = detail.indexOf(' ');
      if (space > 0) {{ answer(detail.slice(0, space + 1)); }}
      return;
    }}
    // The reply is "id text", always given, even when there is no text.
    if (reply && typeof reply.then === 'function') {{
      reply.then(function (text) {{ if (typeof text === 'string') {{ answer(text); }} }});
    }}
  }}, true);
}})();)js",
                       Json(handlerName).dump(), Json(kPostEvent).dump(), Json(kReplyEvent).dump());
}

std::optional<VLRBridgeWorld::Relayed> VLRBridgeWorld::unwrap(
    std::string_view posted, std::shared_ptr<platform::ScriptMessageReply> reply) {
    // JSON text may open with white space; an id never does.
    if (posted.empty() || posted.front() == '[' || posted.front() == ' ' ||
        posted.front() == '\t' || posted.front() == '\n' || posted.front() == '\r') {
        return std::nullopt;
    }
    // Only the first space separates, so later spaces belong to the text: "7 [1, 2]" gives id "7"
    // and text "[1, 2]". The id cannot be empty, as a leading space was turned away above.
    const auto space = posted.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    std::shared_ptr<platform::ScriptMessageReply> relayed;
    if (reply) {
        relayed = std::make_shared<RelayedReply>(std::move(reply), posted.substr(0, space));
    }
    // The text is still a view into the posted string, which the caller has to keep alive while
    // using it.
    return Relayed{posted.substr(space + 1), std::move(relayed)};
}

void VLRBridgeWorld::install(platform::WebViewConfiguration& configuration,
                             const std::string& handlerName) {
    // Must be the world given to the relay below: the script looks the handler up in its own world
    // and gives up when it is not there.
    configuration.scriptMessageHandlerWorlds[handlerName] = kWorld;
    platform::UserScript relay;
    relay.source = script(handlerName);
    relay.injectionTime = platform::UserScriptInjectionTime::AtDocumentStart;
    relay.forMainFrameOnly = true;
    relay.world = kWorld;
    configuration.userScripts.push_back(std::move(relay));
}

}  // namespace vellora
