#include "plugins/document-viewer/model/ReaderContentPageLinks.h"

#include <algorithm>
#include <cmath>

#include "plugins/document-viewer/model/ReaderDocumentOutline.h"

namespace vellora {

using platform::PdfObject;

ReaderContentPageLinks::ReaderContentPageLinks(std::shared_ptr<platform::PdfDocument> document,
                                               std::int64_t page)
    : document_(std::move(document)) {
    if (!document_) {
        return;
    }
    const int count = document_->pageCount();
    const auto number = static_cast<int>(std::clamp<std::int64_t>(page, 1, std::max(count, 1)));
    page_ = document_->page(number);
    if (!page_) {
        return;
    }
    const platform::Rect box = page_->cropBox;
    pageAngle_ = page_->rotation;
    if (pageAngle_ == 90 || pageAngle_ == 270) {
        pageWidth_ = box.height();
        pageHeight_ = box.width();
        pageOffsetX_ = box.origin.y;
        pageOffsetY_ = box.origin.x;
    } else {
        pageWidth_ = box.width();
        pageHeight_ = box.height();
        pageOffsetX_ = box.origin.x;
        pageOffsetY_ = box.origin.y;
    }
    buildAnnotationLinksList();
}

void ReaderContentPageLinks::buildAnnotationLinksList() {
    links_.clear();
    if (!page_) {
        return;
    }
    const auto annotations = page_->dictionary.array("Annots");
    if (!annotations) {
        return;
    }
    const std::size_t count = annotations->count();
    for (std::size_t i = 0; i < count; ++i) {
        const PdfObject annotation = annotations->at(i);
        if (!annotation.isDictionary() || annotation.name("Subtype") != "Link") {
            continue;
        }
        if (auto link = linkFromAnnotation(annotation)) {
            links_.insert(links_.begin(), std::move(link));
        }
    }
}

std::shared_ptr<ReaderDocumentLink> ReaderContentPageLinks::linkFromAnnotation(
    const PdfObject& annotation) {
    const auto rect = annotation.array("Rect");
    if (!rect) {
        return nullptr;
    }
    const double x1 = rect->numberAt(0).value_or(0);
    const double y1 = rect->numberAt(1).value_or(0);
    const double x2 = rect->numberAt(2).value_or(0);
    const double y2 = rect->numberAt(3).value_or(0);
    // The box's own x and y offsets: for a quarter turn the page facts hold them
    // exchanged, and the annotation's corners are still in the unturned page's space.
    const bool quarterTurn = pageAngle_ == 90 || pageAngle_ == 270;
    const double boxX = quarterTurn ? pageOffsetY_ : pageOffsetX_;
    const double boxY = quarterTurn ? pageOffsetX_ : pageOffsetY_;
    double llx = std::min(x1, x2) - boxX;
    double lly = std::min(y1, y2) - boxY;
    double urx = std::max(x1, x2) - boxX;
    double ury = std::max(y1, y2) - boxY;
    switch (pageAngle_) {
        case 0:
            lly = pageHeight_ - lly;
            ury = pageHeight_ - ury;
            break;
        case 90:
            std::swap(llx, lly);
            std::swap(urx, ury);
            break;
        case 180:
            // Half a turn mirrors x; y counted down from the top of the turned page is y
            // counted up from the bottom of the page as stored.
            llx = pageWidth_ - llx;
            urx = pageWidth_ - urx;
            break;
        case 270:
            // A quarter turn back: x comes from y mirrored, y from x mirrored.
            lly = pageWidth_ - lly;
            ury = pageWidth_ - ury;
            llx = pageHeight_ - llx;
            urx = pageHeight_ - urx;
            std::swap(llx, lly);
            std::swap(urx, ury);
            break;
        default:
            break;
    }
    // Huge numbers in a damaged file must not overflow the whole-number conversion.
    const auto whole = [](double value) {
        return std::isfinite(value) ? std::trunc(std::clamp(value, -1e12, 1e12)) : 0.0;
    };
    const platform::Rect area{{whole(llx), whole(lly)}, {whole(urx - llx), whole(ury - lly)}};
    return ReaderDocumentLink::newWithRect(area, annotation);
}

ReaderTarget ReaderContentPageLinks::annotationLinkTarget(const PdfObject& annotation) {
    if (!document_) {
        return {};
    }
    auto& document = *document_;
    // Page by page from the first, until the page dictionary is the very object.
    const auto pageOf = [&document](const PdfObject& dictionary) -> std::int64_t {
        const int count = document.pageCount();
        for (int number = 1; number <= count; ++number) {
            if (const auto page = document.page(number);
                page && page->dictionary.isSameObject(dictionary)) {
                return number;
            }
        }
        return 0;
    };
    return ReaderDocumentOutline::itemTarget(annotation, document,
                                             ReaderDocumentOutline::Source::LinkAnnotation, pageOf);
}

std::optional<PdfObject> ReaderContentPageLinks::destinationWithName(std::string_view name,
                                                                     const PdfObject& node) {
    return ReaderDocumentOutline::destinationWithName(name, node);
}

ReaderTarget ReaderContentPageLinks::processSingleTap(platform::Point point,
                                                      platform::Size viewSize) {
    if (links_.empty() || !(viewSize.width > 0) || !(viewSize.height > 0)) {
        return {};
    }
    const platform::Point scaled{point.x * (pageWidth_ / viewSize.width),
                                 point.y * (pageHeight_ / viewSize.height)};
    for (const auto& link : links_) {
        const platform::Rect r = link->rect();
        const double minX = std::min(r.origin.x, r.origin.x + r.size.width);
        const double minY = std::min(r.origin.y, r.origin.y + r.size.height);
        const platform::Rect normalised{{minX, minY},
                                        {std::fabs(r.size.width), std::fabs(r.size.height)}};
        if (normalised.contains(scaled)) {
            return annotationLinkTarget(link->dictionary());
        }
    }
    return {};
}

}  // namespace vellora
