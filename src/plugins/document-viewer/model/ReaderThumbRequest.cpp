/*
 * Describes one wanted thumbnail and derives its identity: page and size give the file name, the
 * name and GUID give the cache key, and a hash of the key gives the tag written into the view. An
 * image is shown only while the view still carries that tag. The view and its operation slot are
 * shared with the operations' threads, so access to them after construction goes through locks.
 */
#include "plugins/document-viewer/model/ReaderThumbRequest.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "platform/ui/Screen.h"
#include "plugins/document-viewer/model/ReaderThumbOperation.h"

namespace vellora {

namespace {

// Clamped before the cast, because converting a double outside the range of long long is
// undefined. NaN and infinities become 0.
long long wholeNumber(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    return static_cast<long long>(std::trunc(std::clamp(value, -1e15, 1e15)));
}

}  // namespace

std::shared_ptr<ReaderThumbRequest> ReaderThumbRequest::newForView(
    const std::shared_ptr<ReaderThumbView>& view,
    std::shared_ptr<platform::PdfDocument> pdfDocumentRef, std::string guid, std::int64_t page,
    platform::Size size) {
    const double scale = platform::Screen::main().scale();
    return std::make_shared<ReaderThumbRequest>(view, std::move(pdfDocumentRef), std::move(guid),
                                                page, size, scale > 0 ? scale : 1.0);
}

ReaderThumbRequest::ReaderThumbRequest(const std::shared_ptr<ReaderThumbView>& view,
                                       std::shared_ptr<platform::PdfDocument> pdfDocumentRef,
                                       std::string guid, std::int64_t page, platform::Size size,
                                       double scale)
    : document_(std::move(pdfDocumentRef)),
      guid_(std::move(guid)),
      thumbName_(thumbNameFor(page, size)),
      thumbView_(view),
      slot_(view ? view->operationSlot() : nullptr),
      thumbPage_(page),
      thumbSize_(size),
      scale_(scale) {
    // Built in the body because cacheKey_ is declared before thumbName_ and would be initialised
    // before the name exists.
    cacheKey_ = thumbName_ + "+" + guid_;
    targetTag_ = tagFor(cacheKey_);
    if (view) {
        view->setTargetTag(targetTag_);
    }
}

// Page 3 at 150 x 200.7 gives "0000003-0150x0200". The widths are minimums, so longer numbers are
// written out in full.
std::string ReaderThumbRequest::thumbNameFor(std::int64_t page, platform::Size size) {
    return fmt::format("{:07}-{:04}x{:04}", page, wholeNumber(size.width),
                       wholeNumber(size.height));
}

std::uint64_t ReaderThumbRequest::tagFor(const std::string& cacheKey) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : cacheKey) {
        // The cast makes bytes above 127 hash alike whether char is signed or not; the
        // multiplication wraps modulo 2^64.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    return hash != 0 ? hash : 1;
}

std::shared_ptr<ReaderThumbView> ReaderThumbRequest::thumbView() const {
    const std::lock_guard lock(viewMutex_);
    // Null when the view has been cleared or destroyed; otherwise the returned pointer keeps the
    // view alive for the caller.
    return thumbView_.lock();
}

void ReaderThumbRequest::setThumbView(const std::shared_ptr<ReaderThumbView>& view) {
    const std::lock_guard lock(viewMutex_);
    thumbView_ = view;
    slot_ = view ? view->operationSlot() : nullptr;
}

void ReaderThumbRequest::setViewOperation(const std::shared_ptr<ReaderThumbOperation>& operation) {
    std::shared_ptr<ReaderThumbView::OperationSlot> slot;
    {
        const std::lock_guard lock(viewMutex_);
        // The slot is copied under viewMutex_ and that lock released before the slot's own is
        // taken, so the two are never held together. The copy also keeps the slot alive if
        // cancellation drops slot_ meanwhile.
        slot = slot_;
    }
    if (slot) {
        const std::lock_guard lock(slot->mutex);
        slot->operation = operation;
    }
}

void ReaderThumbRequest::clearViewOperation(const ReaderThumbOperation* operation) {
    std::shared_ptr<ReaderThumbView::OperationSlot> slot;
    {
        const std::lock_guard lock(viewMutex_);
        slot = slot_;
    }
    if (slot) {
        const std::lock_guard lock(slot->mutex);
        const auto current = slot->operation.lock();
        // An expired operation is cleared as well, since nothing can be running behind it.
        if (!current || current.get() == operation) {
            slot->operation.reset();
        }
    }
}

}  // namespace vellora
