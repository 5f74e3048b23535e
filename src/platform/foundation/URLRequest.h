#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"

namespace vellora::platform {

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy,
    ReloadIgnoringLocalCacheData,
    ReturnCacheDataElseLoad,
    ReturnCacheDataDontLoad,
};

// A request to load a URL: what a web view or a connection is asked to fetch.
struct URLRequest {
    explicit URLRequest(
        URL requestURL,
        URLRequestCachePolicy policy = URLRequestCachePolicy::UseProtocolCachePolicy,
        double timeout = 60.0)
        : url(std::move(requestURL)), cachePolicy(policy), timeoutInterval(timeout) {}

    URL url;
    URLRequestCachePolicy cachePolicy;
    double timeoutInterval;  // seconds
    std::string httpMethod = "GET";
    std::map<std::string, std::string> headers;
    Bytes body;
    // The URL of the top-level document this request loads for; set by the web view
    // for navigations (it equals `url` for a main-frame navigation).
    std::optional<URL> mainDocumentURL;
};

}  // namespace vellora::platform
