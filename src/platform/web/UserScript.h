#pragma once

#include <string>

namespace vellora::platform {

enum class UserScriptInjectionTime {
    AtDocumentStart,  // before any script of the page
    AtDocumentEnd,    // once the document is parsed, before its subresources have loaded
};

// Script a web view runs in every document it loads, in the page's own script world
// unless a world is named: the page's scripts cannot reach what runs in another world.
struct UserScript {
    std::string source;
    UserScriptInjectionTime injectionTime = UserScriptInjectionTime::AtDocumentStart;
    bool forMainFrameOnly = true;
    std::string world = {};
};

}  // namespace vellora::platform
