/*
 * Collects a handler's answer to one request as a small state machine: Started, Responded, then
 * Finished, Failed or Stopped. The handler's calls pass through accepts first, which drops those
 * that come out of order. The end is reported through a completion that is given up as it is used,
 * so it runs at most once.
 */
#include "platform/web/URLSchemeTask.h"

#include <utility>

#include "platform/foundation/Log.h"

namespace vellora::platform {

URLSchemeTask::URLSchemeTask(URLRequest request, Completion completion)
    : request_(std::move(request)), completion_(std::move(completion)) {
}

// Calls after a stop are dropped silently, while calls after a finish or failure are logged. Data
// and finish need a response first; a failure does not.
bool URLSchemeTask::accepts(const char* operation, bool needsResponse) {
    switch (state_) {
        case State::Stopped:
            return false;
        case State::Finished:
        case State::Failed:
            Log::format("URLSchemeTask: {} after the task ended, ignored ({})", operation,
                        request_.url.absoluteString());
            return false;
        case State::Started:
            if (needsResponse) {
                Log::format("URLSchemeTask: {} before a response, ignored ({})", operation,
                            request_.url.absoluteString());
                return false;
            }
            return true;
        case State::Responded:
            return true;
    }
    return false;
}

void URLSchemeTask::didReceiveResponse(URLSchemeResponse response) {
    if (!accepts("didReceiveResponse", false)) {
        return;
    }
    // accepts lets this state through because data and finish need it, so a repeated response is
    // caught here and the first one stays.
    if (state_ == State::Responded) {
        Log::format("URLSchemeTask: a second response, ignored ({})",
                    request_.url.absoluteString());
        return;
    }
    response_ = std::move(response);
    state_ = State::Responded;
}

void URLSchemeTask::didReceiveData(Bytes data) {
    didReceiveData(ResourceData::withBytes(std::move(data)));
}

void URLSchemeTask::didReceiveData(std::shared_ptr<const ResourceData> data) {
    // A null block, such as withContentsOfFile returns for an unreadable file, adds nothing and
    // leaves the state alone.
    if (!accepts("didReceiveData", true) || !data) {
        return;
    }
    // The size is read before the pointer is moved away on the next line.
    receivedLength_ += data->size();
    data_.push_back(std::move(data));
}

void URLSchemeTask::didFinish() {
    if (!accepts("didFinish", true)) {
        return;
    }
    // A mismatch is only logged: with 100 bytes announced and 80 received, the task still
    // finishes. The response is present because accepts required it.
    if (response_->expectedContentLength && *response_->expectedContentLength != receivedLength_) {
        Log::format("URLSchemeTask: {} bytes announced, {} sent ({})",
                    *response_->expectedContentLength, receivedLength_,
                    request_.url.absoluteString());
    }
    state_ = State::Finished;
    // Taken out first: the engine's callback may end this task's life.
    const Completion completion = std::exchange(completion_, {});
    if (completion.finished) {
        completion.finished(*this);
    }
}

void URLSchemeTask::didFailWithError(const std::string& description) {
    if (!accepts("didFailWithError", false)) {
        return;
    }
    // State and error are set before the callback runs, so it can read them, and any further call
    // on the task is refused.
    state_ = State::Failed;
    error_ = description;
    const Completion completion = std::exchange(completion_, {});
    if (completion.failed) {
        completion.failed(*this, description);
    }
}

// Joins the blocks in order of arrival into a new buffer, so each call copies the whole body.
Bytes URLSchemeTask::receivedBytes() const {
    Bytes bytes;
    bytes.reserve(receivedLength_);
    for (const auto& block : data_) {
        bytes.insert(bytes.end(), block->bytes().begin(), block->bytes().end());
    }
    return bytes;
}

void URLSchemeTask::stop() {
    // An ended task keeps its state. Otherwise the callbacks are dropped unrun, along with
    // whatever they captured.
    if (state_ == State::Started || state_ == State::Responded) {
        state_ = State::Stopped;
        completion_ = {};
    }
}

}  // namespace vellora::platform
