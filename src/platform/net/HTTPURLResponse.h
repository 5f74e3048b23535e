#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/foundation/URL.h"

namespace vellora::platform {

// Whether the loader may keep a response in its cache.
enum class URLCacheStoragePolicy { Allowed, AllowedInMemoryOnly, NotAllowed };

// The head of an answer to a URL load, as an HTTP server would give it.
struct HTTPURLResponse {
    HTTPURLResponse(URL responseURL, int status, std::string version,
                    std::map<std::string, std::string> headers)
        : url(std::move(responseURL)),
          statusCode(status),
          httpVersion(std::move(version)),
          headerFields(std::move(headers)) {}

    URL url;
    int statusCode;
    std::string httpVersion;  // "HTTP/1.1"
    std::map<std::string, std::string> headerFields;
};

}  // namespace vellora::platform
