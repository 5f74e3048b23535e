#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "plugins/document-viewer/screens/ReaderThumbView.h"

namespace vellora {

// A cell of the navigation grid: a white card with the page number until the page's
// thumbnail arrives, then the thumbnail centred in the cell, with a bookmark ribbon
// and a touch highlight over it.
class ThumbsPageThumb : public ReaderThumbView {
  public:
    static constexpr double kInset = 8;

    // large: the tablet cell's page number font.
    static std::shared_ptr<ThumbsPageThumb> initWithFrame(platform::Rect frame, bool large);
    ThumbsPageThumb(platform::Rect frame, bool large);

    platform::Size maximumContentSize() const { return maximumSize_; }
    platform::Rect defaultRect() const { return defaultRect_; }
    const std::shared_ptr<platform::View>& backView() const { return backView_; }
    const std::shared_ptr<platform::View>& tintView() const { return tintView_; }
    const std::shared_ptr<platform::Label>& textLabel() const { return textLabel_; }
    // A button only for its tinted image; it takes no touches.
    const std::shared_ptr<platform::Button>& bookMark() const { return bookMark_; }

    void showImage(std::shared_ptr<const platform::Image> image) override;
    void showText(const std::string& text);
    void showBookmark(bool show);
    void showTouched(bool touched) override;
    void reuse() override;

  private:
    void build();

    std::shared_ptr<platform::View> backView_;
    std::shared_ptr<platform::View> tintView_;
    std::shared_ptr<platform::Label> textLabel_;
    std::shared_ptr<platform::Button> bookMark_;
    platform::Size maximumSize_;
    platform::Rect defaultRect_;
};

}  // namespace vellora
