#pragma once

#include <memory>

#include "platform/pdf/PdfObject.h"
#include "platform/ui/Geometry.h"

namespace vellora {

// A link annotation of a page: its area in the page view's unscaled coordinates (origin
// top left, y downwards; width or height may be negative) and its dictionary.
class ReaderDocumentLink {
  public:
    static std::shared_ptr<ReaderDocumentLink> newWithRect(platform::Rect rect,
                                                           platform::PdfObject dictionary);
    ReaderDocumentLink(platform::Rect rect, platform::PdfObject dictionary);

    platform::Rect rect() const { return rect_; }
    const platform::PdfObject& dictionary() const { return dictionary_; }

  private:
    platform::PdfObject dictionary_;
    platform::Rect rect_;
};

}  // namespace vellora
