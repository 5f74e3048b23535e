#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/HTTPURLResponse.h"

namespace vellora::platform {

// The loader's side of a URL protocol: what a protocol object reports while it
// answers one request. Calls may come from any thread.
class URLProtocolClient {
  public:
    virtual ~URLProtocolClient() = default;
    virtual void didReceiveResponse(const HTTPURLResponse& response,
                                    URLCacheStoragePolicy policy) = 0;
    virtual void didLoadData(std::vector<std::uint8_t> data) = 0;
    virtual void didFinishLoading() = 0;
    virtual void didFailWithError(const std::string& description) = 0;
};

}  // namespace vellora::platform
