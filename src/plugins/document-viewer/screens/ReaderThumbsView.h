#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "plugins/document-viewer/screens/ReaderThumbView.h"

namespace vellora {

class ReaderThumbsView;

class ReaderThumbsViewDelegate {
  public:
    virtual ~ReaderThumbsViewDelegate() = default;
    virtual std::int64_t numberOfThumbsInThumbsView(ReaderThumbsView& thumbsView) = 0;
    virtual std::shared_ptr<ReaderThumbView> thumbsViewThumbCellWithFrame(
        ReaderThumbsView& thumbsView, platform::Rect frame) = 0;
    virtual void thumbsViewUpdateThumbCell(ReaderThumbsView& thumbsView, ReaderThumbView& cell,
                                           std::int64_t index) = 0;
    virtual void thumbsViewDidSelectThumbWithIndex(ReaderThumbsView& thumbsView,
                                                   std::int64_t index) = 0;
    // Optional.
    virtual void thumbsViewRefreshThumbCell(ReaderThumbsView&, ReaderThumbView&, std::int64_t) {}
    virtual void thumbsViewDidPressThumbWithIndex(ReaderThumbsView&, std::int64_t) {}
};

// A vertically scrolling grid of equal cells. Only the cells that meet the view's
// bounds exist; cells scrolled away wait in a queue for reuse (tag kUnusedTag, hidden).
// A cell's tag is its index. Taps select a cell, a 0.8-second press presses it.
class ReaderThumbsView : public platform::ScrollView {
  public:
    static constexpr int kUnusedTag = INT_MIN;
    static constexpr double kPressDuration = 0.8;

    explicit ReaderThumbsView(platform::Rect frame);
    // Adds the tap and press recognizers (they need a shared reference to the view).
    static std::shared_ptr<ReaderThumbsView> initWithFrame(platform::Rect frame);

    std::weak_ptr<ReaderThumbsViewDelegate> delegate;

    // Takes effect once, while the size is still zero.
    void setThumbSize(platform::Size size);
    platform::Size thumbSize() const { return thumbSize_; }
    void reloadThumbsCenterOnIndex(std::int64_t index);
    void reloadThumbsContentOffset(platform::Point offset);
    void refreshThumbWithIndex(std::int64_t index);
    void refreshVisibleThumbs();
    // The content offset plus the top content inset.
    platform::Point insetContentOffset() const;

    std::int64_t columns() const { return thumbsX_; }
    std::int64_t rows() const { return thumbsY_; }
    double leftMargin() const { return thumbX_; }
    std::int64_t thumbCount() const { return thumbCount_; }
    platform::Rect thumbCellFrameForIndex(std::int64_t index) const;
    const std::vector<std::shared_ptr<ReaderThumbView>>& visibleCells() const {
        return thumbCellsVisible_;
    }
    const std::vector<std::shared_ptr<ReaderThumbView>>& queuedCells() const {
        return thumbCellsQueue_;
    }
    // The visible cell for an index, or null.
    std::shared_ptr<ReaderThumbView> cellForIndex(std::int64_t index) const;

    void layoutSubviews() override;
    void touchesBegan(platform::Point locationInWindow) override;
    void touchesEnded(platform::Point locationInWindow) override;
    void touchesCancelled() override;

  protected:
    void didChange(platform::ViewChange change) override;

  private:
    void updateContentSize();
    void scrolled();
    void requeueAll();
    void requeue(const std::shared_ptr<ReaderThumbView>& cell);
    void fillVisible();
    void reloadAt(double y);
    std::shared_ptr<ReaderThumbView> cellAtPoint(platform::Point point) const;
    void handleTap(platform::GestureRecognizer& recognizer);
    void handlePress(platform::GestureRecognizer& recognizer);
    void clearTouched();

    platform::Point lastContentOffset_;
    std::weak_ptr<ReaderThumbView> touchedCell_;
    std::vector<std::shared_ptr<ReaderThumbView>> thumbCellsQueue_;
    std::vector<std::shared_ptr<ReaderThumbView>> thumbCellsVisible_;
    std::int64_t thumbsX_ = 0;
    std::int64_t thumbsY_ = 0;
    double thumbX_ = 0;
    platform::Size thumbSize_;
    platform::Size lastViewSize_;
    std::int64_t thumbCount_ = 0;
    bool canUpdate_ = true;
};

}  // namespace vellora
