#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/URLRequest.h"
#include "platform/web/ResourceData.h"
#include "platform/web/URLSchemeResponse.h"

namespace vellora::platform {

// One request a web view made for a custom scheme, answered by a URLSchemeHandler in
// order: one response, zero or more data blocks, then finish; or a failure at any point.
// Calls out of that order are logged and ignored. Once the web view has stopped the task
// (the page went away), or after finish or failure, every call does nothing. The body is
// handed to the web engine whole at finish, with its exact length. Main thread only.
class URLSchemeTask {
  public:
    enum class State { Started, Responded, Finished, Failed, Stopped };

    // How a web view backend hears the outcome: exactly one of the two runs, unless the
    // task is stopped first.
    struct Completion {
        std::function<void(const URLSchemeTask& task)> finished;
        std::function<void(const URLSchemeTask& task, const std::string& error)> failed;
    };

    URLSchemeTask(URLRequest request, Completion completion);
    URLSchemeTask(const URLSchemeTask&) = delete;
    URLSchemeTask& operator=(const URLSchemeTask&) = delete;

    const URLRequest& request() const { return request_; }

    void didReceiveResponse(URLSchemeResponse response);
    void didReceiveData(Bytes data);
    void didReceiveData(std::shared_ptr<const ResourceData> data);
    void didFinish();
    void didFailWithError(const std::string& description);

    State state() const { return state_; }
    bool isStopped() const { return state_ == State::Stopped; }
    const std::optional<URLSchemeResponse>& response() const { return response_; }
    // The body so far, block by block.
    const std::vector<std::shared_ptr<const ResourceData>>& receivedData() const { return data_; }
    std::uint64_t receivedLength() const { return receivedLength_; }
    // The body so far as one buffer (a copy).
    Bytes receivedBytes() const;
    // The text of didFailWithError, once failed.
    const std::optional<std::string>& error() const { return error_; }

    // For the web view: the engine gave up on the request. Nothing is answered any more.
    void stop();

  private:
    bool accepts(const char* operation, bool needsResponse);

    URLRequest request_;
    Completion completion_;
    State state_ = State::Started;
    std::optional<URLSchemeResponse> response_;
    std::vector<std::shared_ptr<const ResourceData>> data_;
    std::uint64_t receivedLength_ = 0;
    std::optional<std::string> error_;
};

}  // namespace vellora::platform
