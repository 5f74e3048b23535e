/*
 * Creates the page bar in two steps: the factory constructs it in a shared pointer, then runs the
 * inherited build; the constructor itself only hands its arguments to the base.
 */
#include "plugins/document-viewer/screens/TDVReaderMainPagebar.h"

namespace vellora {

std::shared_ptr<TDVReaderMainPagebar> TDVReaderMainPagebar::initWithFrame(
    platform::Rect frame, const std::shared_ptr<ReaderDocument>& document) {
    auto pagebar = std::make_shared<TDVReaderMainPagebar>(frame, document);
    pagebar->build();
    return pagebar;
}

TDVReaderMainPagebar::TDVReaderMainPagebar(platform::Rect frame,
                                           std::shared_ptr<ReaderDocument> document)
    : ReaderMainPagebar(frame, std::move(document)) {
}

}  // namespace vellora
