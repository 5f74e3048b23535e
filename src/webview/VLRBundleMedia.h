#pragma once

#include "platform/web/WebViewConfiguration.h"

namespace vellora {

// Media of the application's own scheme in <video>, <audio> and <source>. WebKit's media
// player hands a URL of any scheme but http(s), blob and file to GStreamer, which has no
// source for the application's scheme: the element failed with "not supported" before a
// request was made. A document-start script gives such elements the file through a blob
// URL instead, fetched (with the scheme handler's answer) once per URL and page.
class VLRBundleMedia {
  public:
    // Adds the script to pages of the configuration; for engines with an app scheme.
    static void install(platform::WebViewConfiguration& configuration);
    static const char* script();
};

}  // namespace vellora
