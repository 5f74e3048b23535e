#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/web/UserScript.h"
#include "platform/web/WebViewConfiguration.h"
#include "webview/VLRBundleMedia.h"
#include "webview/VLRPageConsole.h"

namespace vellora::test {

// The user scripts a web view's configuration runs in the page's own world, besides the
// page console's, which every engine adds to every page, and the bundle media's, which it
// adds to app schemes.
inline std::vector<platform::UserScript> applicationScripts(
    const platform::WebViewConfiguration& configuration) {
    std::vector<platform::UserScript> scripts;
    std::copy_if(configuration.userScripts.begin(), configuration.userScripts.end(),
                 std::back_inserter(scripts), [](const platform::UserScript& script) {
                     return script.world.empty() &&
                            script.source != VLRPageConsole::forwardingScript() &&
                            script.source != VLRBundleMedia::script();
                 });
    return scripts;
}

// Whether the engine's web view forwards the page's console.
inline bool forwardsConsole(const platform::WebViewConfiguration& configuration) {
    return configuration.scriptMessageHandlers.contains(VLRPageConsole::kHandlerName) &&
           configuration.userScripts.size() != applicationScripts(configuration).size();
}

}  // namespace vellora::test
