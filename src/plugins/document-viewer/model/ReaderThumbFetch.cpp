/*
 * Turns a stored PNG into a cached and delivered image, or passes the request on to a render. It
 * runs as a queued operation that ThumbCache's lookup created, and exactly one of the two paths is
 * taken unless it was cancelled.
 */
#include "plugins/document-viewer/model/ReaderThumbFetch.h"

#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/document-viewer/model/ReaderThumbRender.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"

namespace vellora {

// The base class is initialised first, so the GUID is read before the request is moved from.
ReaderThumbFetch::ReaderThumbFetch(std::shared_ptr<ReaderThumbRequest> request)
    : ReaderThumbOperation(request->guid()), request_(std::move(request)) {
}

void ReaderThumbFetch::main() {
    const auto folder = ReaderThumbCache::thumbCachePathForGUID(request_->guid());
    // A file that is missing or does not decode (damaged, cut short) is rendered anew,
    // and the render writes a good one over it.
    const auto image = folder.empty()
                           ? nullptr
                           : platform::Image::readPNG(folder / (request_->thumbName() + ".png"),
                                                      request_->scale());
    if (!image) {
        auto render = std::make_shared<ReaderThumbRender>(request_);
        render->setQueuePriority(queuePriority());
        // Once cancelled, no render follows; cancel() has already removed the placeholder.
        if (!isCancelled()) {
            request_->setViewOperation(render);
            ReaderThumbQueue::sharedInstance().addWorkOperation(render);
            // The view's slot now names the render, so finish() would have nothing of this fetch
            // to clear.
            return;
        }
        finish();
        return;
    }
    ReaderThumbCache::sharedInstance().setObject(image, request_->cacheKey());
    deliver(image);
    finish();
}

}  // namespace vellora
