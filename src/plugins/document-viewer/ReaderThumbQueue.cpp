/*
 * Keeps thumbnail loads and renders in separate queues and cancels one document's operations
 * across both.
 */
#include "plugins/document-viewer/ReaderThumbQueue.h"

#include "plugins/document-viewer/ReaderThumbOperation.h"

namespace vellora {

ReaderThumbQueue& ReaderThumbQueue::sharedInstance() {
    static ReaderThumbQueue queue;
    return queue;
}

ReaderThumbQueue::ReaderThumbQueue()
    : loadQueue_("ReaderThumbLoadQueue"), workQueue_("ReaderThumbWorkQueue") {
}

void ReaderThumbQueue::addLoadOperation(const std::shared_ptr<platform::Operation>& operation) {
    // The cast also yields null for a null pointer, which is therefore ignored.
    if (std::dynamic_pointer_cast<ReaderThumbOperation>(operation)) {
        loadQueue_.addOperation(operation);
    }
}

void ReaderThumbQueue::addWorkOperation(const std::shared_ptr<platform::Operation>& operation) {
    if (std::dynamic_pointer_cast<ReaderThumbOperation>(operation)) {
        workQueue_.addOperation(operation);
    }
}

void ReaderThumbQueue::cancelOperationsWithGUID(const std::string& guid) {
    loadQueue_.setSuspended(true);
    workQueue_.setSuspended(true);
    // The load queue goes first, so a render that a fetch queued before being cancelled is still
    // found in the work queue.
    for (auto* queue : {&loadQueue_, &workQueue_}) {
        for (const auto& operation : queue->operations()) {
            const auto thumb = std::dynamic_pointer_cast<ReaderThumbOperation>(operation);
            if (thumb && thumb->guid() == guid) {
                thumb->cancel();
            }
        }
    }
    // Both queues must be resumed here, or later thumbnails would wait in them.
    workQueue_.setSuspended(false);
    loadQueue_.setSuspended(false);
}

}  // namespace vellora
