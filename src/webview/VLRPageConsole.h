#pragma once

#include <string>

#include "platform/web/ScriptMessageHandler.h"
#include "platform/web/WebViewConfiguration.h"

namespace vellora {

// Prints what the page writes to its console, and the script errors and promise
// rejections nobody handled, on the command's log: a developer sees them whether or not
// the page loads vellora.js or lists the console plug-in. A user script in the page's
// world forwards them to the message handler "velloraConsole".
//   console.log("x")          ->  "[log] x"   (info, debug, warn, error likewise)
//   an uncaught error         ->  "[page error] message (source:line:column)"
//   an unhandled rejection    ->  "[page error] unhandled rejection: reason"
// Page text is bounded and its control characters are shown escaped, so a page cannot
// drive the terminal the log is printed on.
class VLRPageConsole : public platform::ScriptMessageHandler {
  public:
    static constexpr const char* kHandlerName = "velloraConsole";
    static constexpr std::size_t kMaxLineBytes = 8192;

    // Adds the forwarding script and the handler to a web view's configuration.
    static void install(platform::WebViewConfiguration& configuration);

    // The script install adds to every page.
    static const char* forwardingScript();

    // The log line for one forwarded message; empty for a message of no known shape.
    static std::string lineFor(const Json& body);

    void didReceiveScriptMessage(platform::WebView& webView,
                                 const platform::ScriptMessage& message) override;
};

}  // namespace vellora
