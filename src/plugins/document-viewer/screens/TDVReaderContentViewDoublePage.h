#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/document-viewer/screens/ReaderContentView.h"

namespace vellora {

// A content view with two pages side by side at half size: layout 0 shows the page and
// the next with a spine between them, layout 1 the page alone in the left half (the
// last screen), layout 2 the page alone in the right half (the cover).
class TDVReaderContentViewDoublePage : public ReaderContentView {
  public:
    // Factory: a new, laid-out view of one or two pages, in a shared pointer.
    static std::shared_ptr<TDVReaderContentViewDoublePage> initWithFrame(
        platform::Rect frame, std::shared_ptr<platform::PdfDocument> pdfDocumentRef,
        std::int64_t page, int mode = 0);
    explicit TDVReaderContentViewDoublePage(platform::Rect frame);

    int mode() const { return mode_; }
    const std::shared_ptr<ReaderContentPage>& theContentPage1() const { return theContentPage1_; }
    // Only in layout 0: a page shown alone has nothing beside it to underlay.
    const std::shared_ptr<ReaderContentThumb>& theThumbView1() const { return theThumbView1_; }
    const std::shared_ptr<platform::View>& spineView() const { return spine_; }
    // The rectangle the container's shadow follows.
    platform::Rect shadowPath() const { return shadowPath_; }

    void updateMinimumMaximumZoom() override;
    void showPageThumb(std::shared_ptr<platform::PdfDocument> pdfDocumentRef, std::int64_t page,
                       const std::string& guid) override;
    ReaderTarget processSingleTap(platform::Point location) override;
    using ReaderContentView::processSingleTap;

  private:
    void setUpPages(std::shared_ptr<platform::PdfDocument> document, std::int64_t page, int mode);

    std::shared_ptr<ReaderContentPage> theContentPage1_;
    std::shared_ptr<ReaderContentThumb> theThumbView1_;
    std::shared_ptr<platform::View> spine_;
    platform::Rect shadowPath_;
    int mode_ = 0;
};

}  // namespace vellora
