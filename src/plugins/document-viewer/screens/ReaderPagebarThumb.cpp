/*
 * Builds a page thumbnail that takes no touches and has a translucent grey background, fainter for
 * the small kind.
 */
#include "plugins/document-viewer/screens/ReaderPagebarThumb.h"

namespace vellora {

std::shared_ptr<ReaderPagebarThumb> ReaderPagebarThumb::initWithFrame(platform::Rect frame,
                                                                      bool small) {
    auto view = std::make_shared<ReaderPagebarThumb>(frame, small);
    // Added here because the constructor has no shared pointer to itself yet.
    view->addSubview(view->imageView());
    return view;
}

ReaderPagebarThumb::ReaderPagebarThumb(platform::Rect frame, bool small)
    : ReaderThumbView(frame), small_(small) {
    setUserInteractionEnabled(false);
    setBackgroundColor(platform::Color{0.8, 0.8, 0.8, small ? 0.6 : 0.7});
}

}  // namespace vellora
