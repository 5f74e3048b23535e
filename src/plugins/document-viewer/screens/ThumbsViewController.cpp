#include "plugins/document-viewer/screens/ThumbsViewController.h"

#include <string>

#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"
#include "plugins/document-viewer/model/ReaderViewerOptions.h"
#include "plugins/document-viewer/screens/ThumbsPageThumb.h"

namespace vellora {

std::shared_ptr<ThumbsViewController> ThumbsViewController::initWithReaderDocument(
    const std::shared_ptr<ReaderDocument>& document) {
    if (!document) {
        return nullptr;
    }
    return std::make_shared<ThumbsViewController>(document);
}

ThumbsViewController::ThumbsViewController(std::shared_ptr<ReaderDocument> document)
    : document_(std::move(document)) {
}

void ThumbsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (theThumbsView_ && document_) {
        theThumbsView_->reloadThumbsCenterOnIndex(document_->pageNumber().value_or(1) - 1);
    }
}

std::int64_t ThumbsViewController::pageForIndex(std::int64_t index) const {
    if (showBookmarked_) {
        return index >= 0 && index < static_cast<std::int64_t>(bookmarked_.size())
                   ? bookmarked_[static_cast<std::size_t>(index)]
                   : 0;
    }
    return index + 1;
}

std::int64_t ThumbsViewController::numberOfThumbsInThumbsView(ReaderThumbsView&) {
    if (showBookmarked_) {
        return static_cast<std::int64_t>(bookmarked_.size());
    }
    return document_ ? document_->pageCount().value_or(0) : 0;
}

std::shared_ptr<ReaderThumbView> ThumbsViewController::thumbsViewThumbCellWithFrame(
    ReaderThumbsView&, platform::Rect frame) {
    return ThumbsPageThumb::initWithFrame(frame, ReaderViewerOptions::isTablet());
}

void ThumbsViewController::thumbsViewUpdateThumbCell(ReaderThumbsView&, ReaderThumbView& cell,
                                                     std::int64_t index) {
    auto* thumb = dynamic_cast<ThumbsPageThumb*>(&cell);
    if (thumb == nullptr || !document_) {
        return;
    }
    const std::int64_t page = pageForIndex(index);
    thumb->showText(std::to_string(page));
    thumb->showBookmark(page > 0 &&
                        document_->bookmarks().count(static_cast<std::uint64_t>(page)) != 0);
    const auto view = std::static_pointer_cast<ReaderThumbView>(thumb->shared_from_this());
    const auto request = ReaderThumbRequest::newForView(
        view, document_->pdfDocumentRef(), document_->guid(), page, thumb->maximumContentSize());
    if (auto image = ReaderThumbCache::sharedInstance().thumbRequest(request, true)) {
        thumb->showImage(std::move(image));
    }
}

void ThumbsViewController::thumbsViewRefreshThumbCell(ReaderThumbsView&, ReaderThumbView& cell,
                                                      std::int64_t index) {
    auto* thumb = dynamic_cast<ThumbsPageThumb*>(&cell);
    if (thumb == nullptr || !document_) {
        return;
    }
    const std::int64_t page = pageForIndex(index);
    thumb->showBookmark(page > 0 &&
                        document_->bookmarks().count(static_cast<std::uint64_t>(page)) != 0);
}

void ThumbsViewController::gotoPageAndDismiss(std::int64_t page) {
    // The delegate may let go of this controller.
    const auto keep = shared_from_this();
    if (const auto target = delegate.lock()) {
        target->thumbsViewControllerGotoPage(*this, page);
    }
    if (const auto target = delegate.lock()) {
        target->dismissThumbsViewController(*this);
    }
}

void ThumbsViewController::thumbsViewDidSelectThumbWithIndex(ReaderThumbsView&,
                                                             std::int64_t index) {
    gotoPageAndDismiss(pageForIndex(index));
}

void ThumbsViewController::thumbsViewDidPressThumbWithIndex(ReaderThumbsView& thumbsView,
                                                            std::int64_t index) {
    const std::int64_t page = pageForIndex(index);
    if (!document_ || page < 1) {
        return;
    }
    auto& bookmarks = document_->bookmarks();
    const auto key = static_cast<std::uint64_t>(page);
    if (bookmarks.erase(key) == 0) {
        bookmarks.insert(key);
    }
    updateBookmarked_ = true;
    thumbsView.refreshThumbWithIndex(index);
}

void ThumbsViewController::tappedInToolbarDoneButton(ThumbsMainToolbar&, platform::Button&) {
    const auto keep = shared_from_this();
    if (const auto target = delegate.lock()) {
        target->dismissThumbsViewController(*this);
    }
}

void ThumbsViewController::showGridMode(std::int64_t mode) {
    if (!theThumbsView_ || !document_) {
        return;
    }
    if (mode == 1) {
        if (!showBookmarked_) {
            thumbsOffset_ = theThumbsView_->insetContentOffset();
        }
        showBookmarked_ = true;
        if (updateBookmarked_) {
            bookmarked_.clear();
            for (const auto page : document_->bookmarks()) {  // a set: ascending
                bookmarked_.push_back(static_cast<std::int64_t>(page));
            }
            markedOffset_ = platform::Point{};
            updateBookmarked_ = false;
        }
        theThumbsView_->reloadThumbsContentOffset(markedOffset_);
    } else {
        if (showBookmarked_) {
            markedOffset_ = theThumbsView_->insetContentOffset();
        }
        showBookmarked_ = false;
        theThumbsView_->reloadThumbsContentOffset(thumbsOffset_);
    }
}

void ThumbsViewController::tappedInToolbarShowControl(ThumbsMainToolbar&,
                                                      platform::SegmentedControl& control) {
    const int mode = control.selectedSegmentIndex();
    if (mode == 0 || mode == 1) {
        showGridMode(mode);
    }
}

}  // namespace vellora
