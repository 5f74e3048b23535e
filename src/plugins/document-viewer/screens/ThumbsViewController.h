#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"
#include "plugins/document-viewer/model/ReaderDocument.h"
#include "plugins/document-viewer/screens/ReaderThumbsView.h"
#include "plugins/document-viewer/screens/ThumbsMainToolbar.h"

namespace vellora {

class ThumbsViewController;

class ThumbsViewControllerDelegate {
  public:
    virtual ~ThumbsViewControllerDelegate() = default;
    virtual void thumbsViewControllerGotoPage(ThumbsViewController& controller,
                                              std::int64_t page) = 0;
    virtual void dismissThumbsViewController(ThumbsViewController& controller) = 0;
};

// The navigation view's grid of page thumbnails, all pages or only the bookmarked ones.
// A tap goes to the page and dismisses the view; a long press toggles the page's
// bookmark in the document record. The bookmark list is rebuilt only when the
// bookmarks mode is chosen again after a change.
class ThumbsViewController : public platform::ViewController,
                             public ReaderThumbsViewDelegate,
                             public ThumbsMainToolbarDelegate {
  public:
    // Nothing without a document.
    static std::shared_ptr<ThumbsViewController> initWithReaderDocument(
        const std::shared_ptr<ReaderDocument>& document);
    explicit ThumbsViewController(std::shared_ptr<ReaderDocument> document);

    std::weak_ptr<ThumbsViewControllerDelegate> delegate;

    const std::shared_ptr<ReaderDocument>& document() const { return document_; }
    const std::shared_ptr<ThumbsMainToolbar>& mainToolbar() const { return mainToolbar_; }
    const std::shared_ptr<ReaderThumbsView>& theThumbsView() const { return theThumbsView_; }
    const std::vector<std::int64_t>& bookmarked() const { return bookmarked_; }
    platform::Point thumbsOffset() const { return thumbsOffset_; }
    platform::Point markedOffset() const { return markedOffset_; }
    bool updateBookmarked() const { return updateBookmarked_; }
    bool showBookmarked() const { return showBookmarked_; }

    void viewWillAppear(bool animated) override;

    // ReaderThumbsViewDelegate
    std::int64_t numberOfThumbsInThumbsView(ReaderThumbsView& thumbsView) override;
    std::shared_ptr<ReaderThumbView> thumbsViewThumbCellWithFrame(ReaderThumbsView& thumbsView,
                                                                  platform::Rect frame) override;
    void thumbsViewUpdateThumbCell(ReaderThumbsView& thumbsView, ReaderThumbView& cell,
                                   std::int64_t index) override;
    void thumbsViewDidSelectThumbWithIndex(ReaderThumbsView& thumbsView,
                                           std::int64_t index) override;
    void thumbsViewRefreshThumbCell(ReaderThumbsView& thumbsView, ReaderThumbView& cell,
                                    std::int64_t index) override;
    void thumbsViewDidPressThumbWithIndex(ReaderThumbsView& thumbsView,
                                          std::int64_t index) override;

    // ThumbsMainToolbarDelegate
    void tappedInToolbarDoneButton(ThumbsMainToolbar& toolbar, platform::Button& button) override;
    void tappedInToolbarShowControl(ThumbsMainToolbar& toolbar,
                                    platform::SegmentedControl& control) override;

  protected:
    // Shows the grid of all pages (0) or of the bookmarked ones (1).
    void showGridMode(std::int64_t mode);
    std::int64_t pageForIndex(std::int64_t index) const;
    void gotoPageAndDismiss(std::int64_t page);

    std::shared_ptr<ReaderDocument> document_;
    std::shared_ptr<ThumbsMainToolbar> mainToolbar_;
    std::shared_ptr<ReaderThumbsView> theThumbsView_;
    std::vector<std::int64_t> bookmarked_;
    platform::Point thumbsOffset_;
    platform::Point markedOffset_;
    bool updateBookmarked_ = true;
    bool showBookmarked_ = false;
};

}  // namespace vellora
