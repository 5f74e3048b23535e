#pragma once

#include <memory>

#include "platform/foundation/Json.h"
#include "platform/ui/Label.h"
#include "plugins/document-viewer/model/ReaderDocument.h"
#include "plugins/document-viewer/screens/ReaderMainToolbar.h"

namespace vellora {

// The page view's toolbar laid out from the viewer options: close button and
// navigation button on the left, bookmark, mail, print and export buttons and the
// page mode control on the right, the title between them on tablets.
class TDVReaderMainToolbar : public ReaderMainToolbar {
  public:
    // Files this size or larger are not offered for mail.
    static constexpr std::uint64_t kMaximumMailSize = ReaderDocument::kMaximumMailSize;

    // Factory: a new, laid-out bar, in a shared pointer.
    static std::shared_ptr<TDVReaderMainToolbar> initWithFrame(
        platform::Rect frame, const std::shared_ptr<ReaderDocument>& document,
        const platform::Json& options);
    explicit TDVReaderMainToolbar(platform::Rect frame);

    // Null when the layout left them out.
    const std::shared_ptr<platform::Button>& doneButton() const { return doneButton_; }
    const std::shared_ptr<platform::Button>& thumbsButton() const { return thumbsButton_; }
    const std::shared_ptr<platform::Button>& emailButton() const { return emailButton_; }
    const std::shared_ptr<platform::Button>& printButton() const { return printButton_; }
    const std::shared_ptr<platform::Button>& exportButton() const { return exportButton_; }
    const std::shared_ptr<platform::SegmentedControl>& showControl() const { return showControl_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }

    void layoutSubviews() override;

  private:
    void build(ReaderDocument& document, const platform::Json& options);
    std::shared_ptr<platform::Button> iconButton(
        platform::Rect frame, const char* image,
        void (ReaderMainToolbar::*tapped)(platform::Button&), bool right);
    // The mode control and the title, between the left items and the right-hand icons.
    void placeMiddleItems();

    std::shared_ptr<platform::Button> doneButton_;
    std::shared_ptr<platform::Button> thumbsButton_;
    std::shared_ptr<platform::Button> emailButton_;
    std::shared_ptr<platform::Button> printButton_;
    std::shared_ptr<platform::Button> exportButton_;
    std::shared_ptr<platform::SegmentedControl> showControl_;
    std::shared_ptr<platform::Label> titleLabel_;
    double leftEdge_ = 0;  // where the left items end
    int rightIcons_ = 0;
};

}  // namespace vellora
