/*
 * Keeps a thumbnail view's wanted image and its loading operation in step. The operation sits
 * weakly held in a mutex-guarded slot, so worker threads can set it while the main thread reads or
 * cancels it. Reuse and removal from the superview both reset the tag and cancel the operation;
 * reuse also clears the picture.
 */
#include "plugins/document-viewer/screens/ReaderThumbView.h"

#include "platform/ui/AutoresizingMask.h"
#include "plugins/document-viewer/model/ReaderThumbOperation.h"

namespace vellora {

std::shared_ptr<ReaderThumbView> ReaderThumbView::initWithFrame(platform::Rect frame) {
    auto view = std::make_shared<ReaderThumbView>(frame);
    view->addSubview(view->imageView_);
    return view;
}

ReaderThumbView::ReaderThumbView(platform::Rect frame)
    : View(frame),
      imageView_(std::make_shared<platform::ImageView>(platform::Rect{{0, 0}, frame.size})) {
    imageView_->setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                                    platform::AutoresizingMask::FlexibleHeight);
    imageView_->setUserInteractionEnabled(false);
}

std::shared_ptr<ReaderThumbOperation> ReaderThumbView::operation() const {
    const std::lock_guard lock(slot_->mutex);
    return slot_->operation.lock();
}

void ReaderThumbView::setOperation(const std::shared_ptr<ReaderThumbOperation>& operation) {
    const std::lock_guard lock(slot_->mutex);
    slot_->operation = operation;
}

void ReaderThumbView::showImage(std::shared_ptr<const platform::Image> image) {
    imageView_->setImage(std::move(image));
}

void ReaderThumbView::showTouched(bool) {
}

void ReaderThumbView::reuse() {
    // The tag goes first, so an image that arrives during the cancel no longer matches.
    targetTag_ = 0;
    cancelOperation();
    imageView_->setImage(nullptr);
}

void ReaderThumbView::removeFromSuperview() {
    View::removeFromSuperview();
}

void ReaderThumbView::didMoveToSuperview() {
    View::didMoveToSuperview();
    if (!superview()) {
        targetTag_ = 0;
        cancelOperation();
    }
}

void ReaderThumbView::cancelOperation() {
    // operation() has released the slot's mutex before cancel() runs, and the shared pointer keeps
    // the operation alive during the call.
    if (const auto current = operation()) {
        current->cancel();
    }
}

}  // namespace vellora
