#include "plugins/file-transfer/VLRFileTransferEntityLengthRequest.h"

#include <utility>

#include "plugins/file-transfer/VLRFileTransferDelegate.h"

namespace vellora {

using platform::HTTPTask;

VLRFileTransferEntityLengthRequest::VLRFileTransferEntityLengthRequest(
    const HTTPTask::Request& originalRequest,
    const std::shared_ptr<VLRFileTransferDelegate>& delegate)
    : originalDelegate_(delegate) {
    HTTPTask::Request request(originalRequest.url);
    request.method = "HEAD";
    request.headers = originalRequest.headers;
    std::erase_if(request.headers, [](const auto& field) {
        return VLRFileTransferDelegate::sameHeaderName(field.first, "Accept-Encoding");
    });
    request.headers.emplace_back("Accept-Encoding", "identity");
    request.timeoutInterval = originalRequest.timeoutInterval;
    request.followRedirects = originalRequest.followRedirects;
    // The download's own trust decision: without it a trusted-by-request server would
    // never tell its length, and the download would never report progress.
    request.serverTrustHandler = originalRequest.serverTrustHandler;
    request.clientCredential = originalRequest.clientCredential;
    request.connectionPool = originalRequest.connectionPool;

    HTTPTask::Callbacks callbacks;
    callbacks.didReceiveResponse = [weak = originalDelegate_](const platform::HTTPURLResponse& r) {
        if (const auto transfer = weak.lock()) {
            transfer->updateBytesExpected(VLRFileTransferDelegate::expectedLengthOf(r));
        }
    };
    callbacks.didComplete = [weak = originalDelegate_](HTTPTask::Result& result) {
        if (result.response) {
            return;
        }
        // No answer at all: the download reports its progress without a total.
        if (const auto transfer = weak.lock()) {
            transfer->updateBytesExpected(-1);
        }
    };
    connection_ = HTTPTask::start(std::move(request), std::move(callbacks));
}

VLRFileTransferEntityLengthRequest::~VLRFileTransferEntityLengthRequest() {
    cancel();
}

// Can be called more than once: the delegate cancels when it ends, and the destructor cancels
// again.
void VLRFileTransferEntityLengthRequest::cancel() {
    if (connection_) {
        connection_->cancel();
    }
}

}  // namespace vellora
