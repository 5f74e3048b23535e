#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/ui/ListView.h"
#include "plugins/document-viewer/model/DocumentOutlineEntry.h"
#include "plugins/document-viewer/screens/TDVThumbsMainToolbar.h"
#include "plugins/document-viewer/screens/ThumbsViewController.h"

namespace vellora {

// The viewer's navigation view: the thumbnail grid, the bookmark grid and the
// document's outline as an indented list, switched by the toolbar's control; the
// chosen mode is remembered in user defaults.
class TDVThumbsViewController : public ThumbsViewController {
  public:
    static constexpr double kToolbarHeight = 44;

    // Factory: a new navigation screen for the document, in a shared pointer.
    static std::shared_ptr<TDVThumbsViewController> initWithReaderDocument(
        const std::shared_ptr<ReaderDocument>& document, platform::Json options);
    TDVThumbsViewController(std::shared_ptr<ReaderDocument> document, platform::Json options);

    // The outline depth first: each entry followed by its children.
    static std::vector<std::shared_ptr<DocumentOutlineEntry>> flattenOutline(
        const DocumentOutlineEntry::Children& outline);

    const std::shared_ptr<platform::ListView>& theOutlineView() const { return theOutlineView_; }
    const platform::Json& viewerOptions() const { return viewerOptions_; }
    const std::vector<std::shared_ptr<DocumentOutlineEntry>>& documentOutline() const {
        return documentOutline_;
    }
    const std::shared_ptr<platform::View>& statusStrip() const { return statusStrip_; }
    std::shared_ptr<TDVThumbsMainToolbar> thumbsToolbar() const {
        return std::static_pointer_cast<TDVThumbsMainToolbar>(mainToolbar_);
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void tappedInToolbarShowControl(ThumbsMainToolbar& toolbar,
                                    platform::SegmentedControl& control) override;

  private:
    static double statusStripHeight();
    platform::Rect listFrameBelow(double top);
    void outlineRowSelected(int row);

    std::shared_ptr<platform::ListView> theOutlineView_;
    std::shared_ptr<platform::View> statusStrip_;
    platform::Json viewerOptions_;
    std::vector<std::shared_ptr<DocumentOutlineEntry>> documentOutline_;
};

}  // namespace vellora
