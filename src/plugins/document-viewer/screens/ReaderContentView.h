#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pdf/PdfDocument.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "plugins/document-viewer/model/ReaderTarget.h"
#include "plugins/document-viewer/screens/ReaderContentPage.h"
#include "plugins/document-viewer/screens/ReaderContentThumb.h"
#include "plugins/document-viewer/screens/ReaderContentViewDelegate.h"

namespace vellora {

// One screen of the paging strip: a zooming scroll view holding a page (over its
// thumbnail underlay) in a white container. The page is fitted to the view; zoom goes
// up to sixteen times the fit, a tap-zoom at the top overshoots once and springs back,
// and the page stays centred while smaller than the view. Its tag is its page number.
// It is its own scroll view delegate. Main thread only.
class ReaderContentView : public platform::ScrollView, public platform::ScrollViewDelegate {
  public:
    static constexpr double kZoomFactor = 16;
    // Factory: a new, laid-out view of one page, in a shared pointer.
    static std::shared_ptr<ReaderContentView> initWithFrame(
        platform::Rect frame, std::shared_ptr<platform::PdfDocument> pdfDocumentRef,
        std::int64_t page);
    explicit ReaderContentView(platform::Rect frame);
    ~ReaderContentView() override;

    // The width added to the page in the one-page fit: on phones twice the main
    // screen's scale in points, on tablets 0; fixed the first time it is asked for.
    static double processWidthInset();
    static void resetProcessWidthInsetForTesting();

    const std::shared_ptr<platform::View>& theContainerView() const { return theContainerView_; }
    int userInterfaceIdiom() const { return userInterfaceIdiom_; }
    const std::shared_ptr<ReaderContentPage>& theContentPage() const { return theContentPage_; }
    const std::shared_ptr<ReaderContentThumb>& theThumbView() const { return theThumbView_; }
    double realMaximumZoom() const { return realMaximumZoom_; }
    double tempMaximumZoom() const { return tempMaximumZoom_; }
    double bugFixWidthInset() const { return bugFixWidthInset_; }
    bool zoomBounced() const { return zoomBounced_; }

    std::shared_ptr<ReaderContentViewDelegate> message() const { return message_.lock(); }
    void setMessage(std::weak_ptr<ReaderContentViewDelegate> message) {
        message_ = std::move(message);
    }

    // Requests the underlay's thumbnail (high priority); a cached one shows at once.
    virtual void showPageThumb(std::shared_ptr<platform::PdfDocument> pdfDocumentRef,
                               std::int64_t page, const std::string& guid);
    // The link target under a tap, or nothing; the location is in this view's bounds.
    ReaderTarget processSingleTap(platform::GestureRecognizer& recognizer);
    virtual ReaderTarget processSingleTap(platform::Point location);
    // Zooms in a step towards the tap (this view's bounds coordinates); see the .cpp.
    void zoomIncrement(platform::GestureRecognizer& recognizer);
    void zoomIncrement(platform::Point location);
    void zoomResetAnimated(bool animated);
    virtual void updateMinimumMaximumZoom();
    void centerScrollViewContent();
    platform::Rect zoomRectForScale(double scale, platform::Point center) const;

    // Scroll view delegate.
    std::shared_ptr<platform::View> viewForZoomingInScrollView(platform::ScrollView&) override;
    void scrollViewDidZoom(platform::ScrollView&) override;
    void scrollViewDidEndZooming(platform::ScrollView&, platform::View* view,
                                 double scale) override;

    void touchesBegan(platform::Point locationInWindow) override;

  protected:
    void setUp(std::shared_ptr<platform::PdfDocument> document, std::int64_t page);
    // The scroll view settings both kinds of content view share.
    void applyScrollSettings();
    void finishSetUp(std::int64_t page);
    void requestThumb(const std::shared_ptr<ReaderContentThumb>& view,
                      std::shared_ptr<platform::PdfDocument> document, std::int64_t page,
                      const std::string& guid);
    void setMaximumZooms(double minimum);
    void didChange(platform::ViewChange change) override;

    std::shared_ptr<platform::View> theContainerView_;
    int userInterfaceIdiom_ = 0;
    std::shared_ptr<ReaderContentPage> theContentPage_;
    std::shared_ptr<ReaderContentThumb> theThumbView_;
    double realMaximumZoom_ = 0;
    double tempMaximumZoom_ = 0;
    double bugFixWidthInset_ = 0;
    bool zoomBounced_ = false;
    std::weak_ptr<ReaderContentViewDelegate> message_;

  private:
    void frameChanged();
    bool observingFrame_ = false;
};

}  // namespace vellora
