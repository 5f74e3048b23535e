/*
 * Cuts a cancelled thumbnail operation off from its view and the memory cache, and carries
 * finished images to the main thread.
 */
#include "plugins/document-viewer/model/ReaderThumbOperation.h"

#include "platform/dispatch/MainQueue.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"

namespace vellora {

void ReaderThumbOperation::cancel() {
    platform::Operation::cancel();
    const auto& thumbRequest = request();
    if (!thumbRequest) {
        return;
    }
    // This must precede setThumbView(nullptr), which also drops the slot that the clearing goes
    // through.
    thumbRequest->clearViewOperation(this);
    thumbRequest->setThumbView(nullptr);
    ReaderThumbCache::sharedInstance().removeNullForKey(thumbRequest->cacheKey());
}

void ReaderThumbOperation::deliver(std::shared_ptr<const platform::Image> image) const {
    if (isCancelled()) {
        return;
    }
    platform::MainQueue::post([thumbRequest = request(), image = std::move(image)] {
        // Checked on the main thread at showing time, so a view given a newer request in the
        // meantime ignores this image.
        const auto view = thumbRequest->thumbView();
        if (view && view->targetTag() == thumbRequest->targetTag()) {
            view->showImage(image);
        }
    });
}

void ReaderThumbOperation::finish() const {
    request()->clearViewOperation(this);
}

}  // namespace vellora
