#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pdf/PdfDocument.h"
#include "platform/ui/Geometry.h"
#include "plugins/document-viewer/model/ReaderDocumentLink.h"
#include "plugins/document-viewer/model/ReaderTarget.h"

namespace vellora {

// The link side of a page view: the page's geometry in view units, its link annotations
// as ReaderDocumentLink rectangles, and hit testing a tap against them. The page view
// of the viewer's screens owns one.
class ReaderContentPageLinks {
  public:
    // The page is clamped to 1 ... page count. Without a document or page, no links.
    ReaderContentPageLinks(std::shared_ptr<platform::PdfDocument> document, std::int64_t page);

    std::int64_t pageAngle() const { return pageAngle_; }
    double pageWidth() const { return pageWidth_; }
    double pageHeight() const { return pageHeight_; }
    double pageOffsetX() const { return pageOffsetX_; }
    double pageOffsetY() const { return pageOffsetY_; }
    // Front first: the annotation listed last in "Annots" comes first.
    const std::vector<std::shared_ptr<ReaderDocumentLink>>& links() const { return links_; }

    void buildAnnotationLinksList();
    std::shared_ptr<ReaderDocumentLink> linkFromAnnotation(const platform::PdfObject& annotation);
    ReaderTarget annotationLinkTarget(const platform::PdfObject& annotation);
    std::optional<platform::PdfObject> destinationWithName(std::string_view name,
                                                           const platform::PdfObject& node);
    // The target of the link under a tap at point (page view coordinates) in a page
    // view of the given size; nothing when no link contains it.
    ReaderTarget processSingleTap(platform::Point point, platform::Size viewSize);

  private:
    std::shared_ptr<platform::PdfDocument> document_;
    std::optional<platform::PdfPage> page_;
    std::vector<std::shared_ptr<ReaderDocumentLink>> links_;
    std::int64_t pageAngle_ = 0;
    double pageWidth_ = 0;
    double pageHeight_ = 0;
    double pageOffsetX_ = 0;
    double pageOffsetY_ = 0;
};

}  // namespace vellora
