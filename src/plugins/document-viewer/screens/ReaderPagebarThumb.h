#pragma once

#include <memory>

#include "plugins/document-viewer/screens/ReaderThumbView.h"

namespace vellora {

// A page thumbnail of the page bar: small in the strip of mini thumbnails, large for
// the current page. Shows through to its background until the image arrives.
class ReaderPagebarThumb : public ReaderThumbView {
  public:
    // Factory: a new, laid-out view, in a shared pointer.
    static std::shared_ptr<ReaderPagebarThumb> initWithFrame(platform::Rect frame, bool small);
    ReaderPagebarThumb(platform::Rect frame, bool small);

    bool isSmall() const { return small_; }

  private:
    bool small_;
};

}  // namespace vellora
