#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URLRequest.h"
#include "platform/net/HTTPURLResponse.h"

namespace vellora::platform {

// What one load produced: the response head and body, or why it failed.
struct URLLoadResult {
    std::optional<HTTPURLResponse> response;
    URLCacheStoragePolicy cacheStoragePolicy = URLCacheStoragePolicy::Allowed;
    std::vector<std::uint8_t> body;
    std::optional<std::string> error;
};

// The application's own URL loading, for plug-ins that fetch, download or upload.
// A load is offered to the URL protocol registry first, so private schemes are
// answered by their handlers; http and https requests no handler takes go to the
// network transport (HTTPTask), anything else fails as an unsupported URL.
class URLLoader {
  public:
    using Completion = std::function<void(const URLLoadResult&)>;

    // Starts the load (on the main thread when it may reach the network). The completion runs once,
    // on the main thread, in a later turn, even when the handler answered at once. The load runs to
    // its end whether or not the caller keeps the returned object.
    static std::shared_ptr<URLLoader> load(const URLRequest& request, Completion completion);

    // Stops the load; its completion is never called.
    void cancel();

    struct State;
    explicit URLLoader(std::shared_ptr<State> state) : state_(std::move(state)) {}

  private:
    std::shared_ptr<State> state_;
};

}  // namespace vellora::platform
