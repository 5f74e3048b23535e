#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pdf/PdfDocument.h"
#include "platform/ui/Geometry.h"
#include "plugins/document-viewer/screens/ReaderThumbView.h"

namespace vellora {

class ReaderThumbOperation;

// One thumbnail wanted by one view: a document's page at a size. Immutable except for
// its view, which cancellation clears; thumbnail operations read it from their threads.
class ReaderThumbRequest {
  public:
    // Also writes the request's targetTag into the view, so that the view now wants
    // this image and no other. Make it on the main thread (it reads the screen's scale).
    static std::shared_ptr<ReaderThumbRequest> newForView(
        const std::shared_ptr<ReaderThumbView>& view,
        std::shared_ptr<platform::PdfDocument> pdfDocumentRef, std::string guid, std::int64_t page,
        platform::Size size);
    ReaderThumbRequest(const std::shared_ptr<ReaderThumbView>& view,
                       std::shared_ptr<platform::PdfDocument> pdfDocumentRef, std::string guid,
                       std::int64_t page, platform::Size size, double scale);

    const std::shared_ptr<platform::PdfDocument>& pdfDocumentRef() const { return document_; }
    const std::string& guid() const { return guid_; }
    const std::string& cacheKey() const { return cacheKey_; }
    const std::string& thumbName() const { return thumbName_; }
    std::shared_ptr<ReaderThumbView> thumbView() const;
    // Only clearing is used (by cancellation); a new view gets a new request.
    void setThumbView(const std::shared_ptr<ReaderThumbView>& view);
    std::uint64_t targetTag() const { return targetTag_; }
    std::int64_t thumbPage() const { return thumbPage_; }
    platform::Size thumbSize() const { return thumbSize_; }
    double scale() const { return scale_; }

    // The view's operation, from any thread. Clearing clears only when the view still
    // names that operation, so a finished one cannot clear its successor.
    void setViewOperation(const std::shared_ptr<ReaderThumbOperation>& operation);
    void clearViewOperation(const ReaderThumbOperation* operation);

    // "%07i-%04ix%04i" of page, width and height (sizes truncated).
    static std::string thumbNameFor(std::int64_t page, platform::Size size);
    // A 64-bit FNV-1a hash: equal keys give equal tags, and never 0 (0 means "none").
    static std::uint64_t tagFor(const std::string& cacheKey);

  private:
    std::shared_ptr<platform::PdfDocument> document_;
    std::string guid_;
    std::string cacheKey_;
    std::string thumbName_;
    mutable std::mutex viewMutex_;
    std::weak_ptr<ReaderThumbView> thumbView_;
    std::shared_ptr<ReaderThumbView::OperationSlot> slot_;
    std::uint64_t targetTag_;
    std::int64_t thumbPage_;
    platform::Size thumbSize_;
    double scale_;
};

}  // namespace vellora
