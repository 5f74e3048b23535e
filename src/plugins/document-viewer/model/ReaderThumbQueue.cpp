/*
 * Routes thumbnail operations to two queues, one for loads and one for renders, and cancels them
 * by document. Both entry points filter by type, since cancellation depends on the GUID that a
 * thumbnail operation carries.
 */
#include "plugins/document-viewer/model/ReaderThumbQueue.h"

#include <algorithm>
#include <thread>

#include "plugins/document-viewer/model/ReaderThumbOperation.h"

namespace vellora {

ReaderThumbQueue& ReaderThumbQueue::sharedInstance() {
    static ReaderThumbQueue queue;
    return queue;
}

namespace {

// Each render borrows a parsed copy of the document, so threads beyond a few cost memory
// more than they save time.
int renderThreads() {
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread; 16
    // cores give 4.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 4U));
}

}  // namespace

ReaderThumbQueue::ReaderThumbQueue()
    : loadQueue_("ReaderThumbLoadQueue"), workQueue_("ReaderThumbWorkQueue", renderThreads()) {
}

void ReaderThumbQueue::addLoadOperation(const std::shared_ptr<platform::Operation>& operation) {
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
    // Both queues are suspended while their operations are gone through, and resumed once the
    // matching ones are cancelled.
    loadQueue_.setSuspended(true);
    workQueue_.setSuspended(true);
    // Loads come first because a running fetch can add a render; the work queue's list is taken
    // only after the loads are cancelled.
    for (auto* queue : {&loadQueue_, &workQueue_}) {
        for (const auto& operation : queue->operations()) {
            const auto thumb = std::dynamic_pointer_cast<ReaderThumbOperation>(operation);
            if (thumb && thumb->guid() == guid) {
                thumb->cancel();
            }
        }
    }
    workQueue_.setSuspended(false);
    loadQueue_.setSuspended(false);
}

}  // namespace vellora
