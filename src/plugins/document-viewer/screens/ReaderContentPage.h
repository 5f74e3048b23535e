#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/pdf/PdfDocument.h"
#include "platform/ui/Image.h"
#include "plugins/document-viewer/model/ReaderContentPageLinks.h"
#include "plugins/document-viewer/model/ReaderDocumentLink.h"
#include "plugins/document-viewer/model/ReaderTarget.h"
#include "plugins/document-viewer/screens/ReaderContentTile.h"

namespace vellora {

// One PDF page as a view: sized by the page's effective box (crop box within the media
// box, turned by the page's rotation) in even whole points, drawn in tiles on the
// background threads, and hit-tested against the page's links. A view without a
// document or page stays empty. Main thread, except drawLayer.
class ReaderContentPage : public ReaderContentTile {
  public:
    // The page is clamped to 1 ... page count.
    static std::shared_ptr<ReaderContentPage> initWithDocument(
        std::shared_ptr<platform::PdfDocument> document, std::int64_t page);
    ReaderContentPage(std::shared_ptr<platform::PdfDocument> document, std::int64_t page);

    // False for the empty view of a missing document or page.
    bool hasPage() const { return pageNumber_ != 0; }
    int pageNumber() const { return pageNumber_; }
    std::int64_t pageAngle() const { return links_.pageAngle(); }
    double pageWidth() const { return links_.pageWidth(); }
    double pageHeight() const { return links_.pageHeight(); }
    double pageOffsetX() const { return links_.pageOffsetX(); }
    double pageOffsetY() const { return links_.pageOffsetY(); }
    const std::vector<std::shared_ptr<ReaderDocumentLink>>& links() const { return links_.links(); }
    ReaderContentPageLinks& pageLinks() { return links_; }

    // The target of the link under the point (this view's coordinates), or nothing.
    ReaderTarget processSingleTap(platform::Point point);

    // Draws one tile of a page view of the given size: white, then the page fitted into
    // the view with its aspect ratio kept. Reads only its arguments; any thread.
    static std::shared_ptr<const platform::Image> drawLayer(
        const std::shared_ptr<platform::PdfDocument>& document, int page, platform::Size pageSize,
        platform::Size viewSize, platform::Rect rect, double pixelsPerPoint, int pixelWidth,
        int pixelHeight);

    // Stops the tiles first, so that nothing more is drawn for a page that has gone.
    void removeFromSuperview();

  protected:
    void didChange(platform::ViewChange change) override;
    void didMoveToSuperview() override;

  private:
    void installDrawer();

    std::shared_ptr<platform::PdfDocument> document_;
    ReaderContentPageLinks links_;
    int pageNumber_ = 0;
    bool detached_ = false;
};

}  // namespace vellora
