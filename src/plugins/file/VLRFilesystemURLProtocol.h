#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URLRequest.h"
#include "platform/net/URLProtocol.h"

namespace vellora {

// Serves "vlrfile" URLs to the application's own URL loading, as an HTTP server
// would: 200 with the bytes and their MIME type, or 404; never cached.
class VLRFilesystemURLProtocol : public platform::URLProtocol {
  public:
    static constexpr const char* kClassName = "VLRFilesystemURLProtocol";

    VLRFilesystemURLProtocol(platform::URLRequest request,
                             std::shared_ptr<platform::URLProtocolClient> client);

    static bool canInitWithRequest(const platform::URLRequest& request);
    static platform::URLRequest canonicalRequestForRequest(const platform::URLRequest& request);
    // Equal when everything after "scheme:" is the same text.
    static bool requestIsCacheEquivalent(const platform::URLRequest& a,
                                         const platform::URLRequest& b);
    // Adds this class to the URL loading registry (again: replaces it).
    static void registerClass();

    void startLoading() override;
    // A read in progress is not cancelled; its answer is dropped with this object.
    void stopLoading() override {}

  private:
    void answer(std::optional<std::vector<std::uint8_t>> bytes, const std::string& mimeType,
                std::int32_t errorCode);
};

}  // namespace vellora
