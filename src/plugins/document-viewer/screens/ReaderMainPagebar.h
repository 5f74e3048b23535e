#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/dispatch/Timer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ToolbarView.h"
#include "plugins/document-viewer/model/ReaderDocument.h"
#include "plugins/document-viewer/screens/ReaderPagebarThumb.h"
#include "plugins/document-viewer/screens/ReaderTrackControl.h"

namespace vellora {

class ReaderMainPagebar;

class ReaderMainPagebarDelegate {
  public:
    virtual ~ReaderMainPagebarDelegate() = default;
    virtual void pagebarGotoPage(ReaderMainPagebar& pagebar, std::int64_t page) = 0;
};

// The bar at the bottom of the page view: a strip of mini thumbnails spread over the
// document, a current-page thumbnail that follows the finger along it, and a box with
// "page / pages" above the bar. Dragging asks the delegate to go to the page under the
// finger after it rests for kTrackDelay seconds, and on lifting.
class ReaderMainPagebar : public platform::ToolbarView {
  public:
    static constexpr double kThumbPitch = 24;
    static constexpr platform::Size kMiniThumbSize{22, 28};
    static constexpr platform::Size kPageThumbSize{32, 42};
    static constexpr double kTrackDelay = 0.25;
    static constexpr double kEnableDelay = 0.25;
    static constexpr double kHideDuration = 0.25;

    ReaderMainPagebar(platform::Rect frame, std::shared_ptr<ReaderDocument> document);
    ~ReaderMainPagebar() override;

    std::weak_ptr<ReaderMainPagebarDelegate> delegate;

    const std::shared_ptr<ReaderDocument>& document() const { return document_; }
    const std::shared_ptr<ReaderTrackControl>& trackControl() const { return trackControl_; }
    const std::map<std::int64_t, std::shared_ptr<ReaderPagebarThumb>>& miniThumbViews() const {
        return miniThumbViews_;
    }
    const std::shared_ptr<ReaderPagebarThumb>& pageThumbView() const { return pageThumbView_; }
    const std::shared_ptr<platform::Label>& pageNumberLabel() const { return pageNumberLabel_; }
    const std::shared_ptr<platform::View>& pageNumberView() const { return pageNumberView_; }
    bool trackTimerRunning() const { return trackTimer_ != nullptr; }
    bool enableTimerRunning() const { return enableTimer_ != nullptr; }

    void updatePagebar();
    void hidePagebar();
    void showPagebar();
    void layoutSubviews() override;

    void updatePageThumbView(std::int64_t page);
    void updatePageNumberText(std::int64_t page);

  protected:
    void didMoveToSuperview() override;
    // Builds the subviews; the constructor cannot hand out weak references to itself.
    void build();

  private:
    std::int64_t pageCount() const;
    std::int64_t documentPage() const;
    std::int64_t trackViewPage(const ReaderTrackControl& control) const;
    void restartTrackTimer();
    void stopTimers();
    void trackViewTouchDown(ReaderTrackControl& control);
    void trackViewValueChanged(ReaderTrackControl& control);
    void trackViewTouchUp(ReaderTrackControl& control);
    void trackTimerFired();
    void gotoPage(std::int64_t page);

    std::shared_ptr<ReaderDocument> document_;
    std::shared_ptr<ReaderTrackControl> trackControl_;
    std::map<std::int64_t, std::shared_ptr<ReaderPagebarThumb>> miniThumbViews_;
    std::shared_ptr<ReaderPagebarThumb> pageThumbView_;
    std::shared_ptr<platform::Label> pageNumberLabel_;
    std::shared_ptr<platform::View> pageNumberView_;
    std::unique_ptr<platform::Timer> enableTimer_;
    std::unique_ptr<platform::Timer> trackTimer_;
};

}  // namespace vellora
