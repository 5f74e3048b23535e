#pragma once

#include <optional>
#include <string>

#include "platform/foundation/SandboxAccess.h"

namespace vellora::platform {

// The one rule for what media may be read from, whoever asks: the top-level URL, a
// playlist's segments and keys, a subtitle, a redirect's target. Media comes over http
// or https, or from a file the application may read.
//
// Elements that open further URIs (adaptive streaming demuxers, downloaders, playbin
// for subtitles) do so through the media library's URI handler lookup, which takes the
// highest-ranked source for the scheme. install() registers a source of our own above
// every other for "file" and for every scheme an installed source offers besides http
// and https: it reads a file only after the rule allows it, and refuses every other
// scheme, before anything is opened. Only the http sources are left as they are: their
// redirects stay within http and https.
class MediaSourceGuard {
  public:
    // Once, after the media library is initialised.
    static void install();

    // The access files are checked against from now on (main thread; the check runs on
    // the library's streaming threads).
    static void setAccess(SandboxAccess access);

    // Why the URI may not be read, or nothing when it may.
    static std::optional<std::string> refusal(const std::string& uri);

    // The name of the registered source element.
    static const char* elementName();
};

}  // namespace vellora::platform
