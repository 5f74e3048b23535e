#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/OperationQueue.h"

namespace vellora {

// The process-wide thumbnail queues: loads of stored files one at a time, and renders on
// a few threads (their images still delivered in the order they started), so loads and
// renders run side by side.
class ReaderThumbQueue {
  public:
    static ReaderThumbQueue& sharedInstance();
    ReaderThumbQueue();

    // Each accepts only thumbnail operations and ignores anything else.
    void addLoadOperation(const std::shared_ptr<platform::Operation>& operation);
    void addWorkOperation(const std::shared_ptr<platform::Operation>& operation);
    // Cancels the document's operations, waiting or running, in both queues.
    void cancelOperationsWithGUID(const std::string& guid);

    platform::OperationQueue& loadQueue() { return loadQueue_; }
    platform::OperationQueue& workQueue() { return workQueue_; }

  private:
    platform::OperationQueue loadQueue_;
    platform::OperationQueue workQueue_;
};

}  // namespace vellora
