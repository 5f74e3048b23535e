#pragma once

#include <memory>

#include "platform/net/HTTPTask.h"

namespace vellora {

class VLRFileTransferDelegate;

// Asks the server with a HEAD request how long a download of unknown length is; the
// answer goes to the download's delegate, if it still runs.
class VLRFileTransferEntityLengthRequest {
  public:
    // initWithOriginalRequest:andDelegate: sends the HEAD request at once.
    VLRFileTransferEntityLengthRequest(const platform::HTTPTask::Request& originalRequest,
                                       const std::shared_ptr<VLRFileTransferDelegate>& delegate);
    ~VLRFileTransferEntityLengthRequest();
    VLRFileTransferEntityLengthRequest(const VLRFileTransferEntityLengthRequest&) = delete;
    VLRFileTransferEntityLengthRequest& operator=(const VLRFileTransferEntityLengthRequest&) =
        delete;

    void cancel();

  private:
    std::shared_ptr<platform::HTTPTask> connection_;
    std::weak_ptr<VLRFileTransferDelegate> originalDelegate_;
};

}  // namespace vellora
