/*
 * Holds one link annotation as a rectangle and its PDF dictionary, both fixed at construction; the
 * factory returns it under shared ownership.
 */
#include "plugins/document-viewer/model/ReaderDocumentLink.h"

namespace vellora {

std::shared_ptr<ReaderDocumentLink> ReaderDocumentLink::newWithRect(
    platform::Rect rect, platform::PdfObject dictionary) {
    return std::make_shared<ReaderDocumentLink>(rect, std::move(dictionary));
}

ReaderDocumentLink::ReaderDocumentLink(platform::Rect rect, platform::PdfObject dictionary)
    : dictionary_(std::move(dictionary)), rect_(rect) {
}

}  // namespace vellora
