#include "webview/VLRBridgeWorld.h"

#include <fmt/format.h>

#include "platform/foundation/Json.h"

namespace vellora {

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
  function answer(id, text) {{
    doc.dispatchEvent(new CustomEventType({2}, {{ detail: id + ' ' + (typeof text === 'string' ? text : '') }}));
  }}
  doc.addEventListener({1}, function (event) {{
    var detail = event.detail;
    if (typeof detail !== 'string') {{ return; }}
    event.preventDefault();
    event.stopImmediatePropagation();
    var space = detail.indexOf(' ');
    if (space < 0) {{ return; }}
    var id = detail.slice(0, space);
    var reply;
    try {{
      reply = post(detail.slice(space + 1));
    }} catch (e) {{
      answer(id, undefined);
      return;
    }}
    if (reply && typeof reply.then === 'function') {{
      reply.then(function (text) {{ answer(id, text); }}, function () {{ answer(id, undefined); }});
    }} else {{
      answer(id, undefined);
    }}
  }}, true);
}})();)js",
                       Json(handlerName).dump(), Json(kPostEvent).dump(), Json(kReplyEvent).dump());
}

void VLRBridgeWorld::install(platform::WebViewConfiguration& configuration,
                             const std::string& handlerName) {
    configuration.scriptMessageHandlerWorlds[handlerName] = kWorld;
    platform::UserScript relay;
    relay.source = script(handlerName);
    relay.injectionTime = platform::UserScriptInjectionTime::AtDocumentStart;
    relay.forMainFrameOnly = true;
    relay.world = kWorld;
    configuration.userScripts.push_back(std::move(relay));
}

}  // namespace vellora
