#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace vellora {

class ReaderThumbOperation;

// The base of every view that shows a page thumbnail. targetTag names the one image the
// view wants (0: none); an image that arrives for another tag is ignored, so a reused
// view never shows a stale image. Main thread, except operation(), which thumbnail
// operations set from their threads.
class ReaderThumbView : public platform::View {
  public:
    // The operation slot a request shares with its view: operations set it from their
    // threads without touching the view itself.
    struct OperationSlot {
        std::mutex mutex;
        std::weak_ptr<ReaderThumbOperation> operation;
    };

    // Factory: a new, laid-out view, in a shared pointer.
    static std::shared_ptr<ReaderThumbView> initWithFrame(platform::Rect frame);
    explicit ReaderThumbView(platform::Rect frame);

    // Fills the view's bounds.
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }

    std::shared_ptr<ReaderThumbOperation> operation() const;
    void setOperation(const std::shared_ptr<ReaderThumbOperation>& operation);
    const std::shared_ptr<OperationSlot>& operationSlot() const { return slot_; }

    std::uint64_t targetTag() const { return targetTag_; }
    void setTargetTag(std::uint64_t tag) { targetTag_ = tag; }

    virtual void showImage(std::shared_ptr<const platform::Image> image);
    virtual void showTouched(bool touched);
    // Wants no image any more: tag 0, its operation cancelled, the image cleared.
    virtual void reuse();
    // Leaving its superview also ends the wanting (tag 0, operation cancelled).
    void removeFromSuperview();

  protected:
    void didMoveToSuperview() override;

  private:
    void cancelOperation();

    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<OperationSlot> slot_ = std::make_shared<OperationSlot>();
    std::atomic<std::uint64_t> targetTag_{0};
};

}  // namespace vellora
