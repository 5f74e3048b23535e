#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/web/ScriptMessageHandler.h"
#include "platform/web/URLSchemeHandler.h"
#include "platform/web/UserScript.h"

namespace vellora::platform {

class WebView;

// Kinds of media whose playback must start from a user gesture; a bit set.
namespace MediaTypes {
constexpr unsigned None = 0;
constexpr unsigned Audio = 1;
constexpr unsigned Video = 2;
constexpr unsigned All = Audio | Video;
}  // namespace MediaTypes

// Everything a web view is built with. The web view keeps its own copy; handlers are shared.
struct WebViewConfiguration {
    // By name; the page posts to window.webkit.messageHandlers.<name>.
    std::map<std::string, std::shared_ptr<ScriptMessageHandler>> scriptMessageHandlers;
    // Handlers among those whose postMessage returns a promise the handler answers
    // through ScriptMessage::reply.
    std::set<std::string> replyingScriptMessageHandlers;
    // Handlers that only script of the named world sees (a user script of that world),
    // by handler name; the others are the page's own.
    std::map<std::string, std::string> scriptMessageHandlerWorlds;
    std::vector<UserScript> userScripts;
    // By scheme (compared in lower case). Schemes the engine serves itself (http, https,
    // file, data, blob, about, javascript, ws, wss) are refused; see WebView::handlesURLScheme.
    std::map<std::string, std::shared_ptr<URLSchemeHandler>> urlSchemeHandlers;

    // The whole user agent text; wins over applicationNameForUserAgent.
    std::optional<std::string> customUserAgent;
    // Appended to the engine's default user agent after a space.
    std::optional<std::string> applicationNameForUserAgent;
    // Developer tools may attach (the web inspector).
    bool inspectable = false;
    double minimumFontSize = 0;
    bool allowsInlineMediaPlayback = false;
    unsigned mediaTypesRequiringUserActionForPlayback = MediaTypes::All;
    // Kept for callers; the engine here has no way to hold back a page until it is complete.
    bool suppressesIncrementalRendering = false;
    // Kept for callers; there is no wireless media playback here.
    bool allowsAirPlayForMediaPlayback = true;

    // Set by a web view on the configuration it hands its UI delegate for a pop-up: the
    // pop-up must be created with it, so it shares the opener's web process.
    std::weak_ptr<WebView> relatedWebView;
};

}  // namespace vellora::platform
