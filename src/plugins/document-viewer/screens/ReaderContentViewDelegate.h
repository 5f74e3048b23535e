#pragma once

#include "platform/ui/Geometry.h"

namespace vellora {

class ReaderContentView;

// Hears every touch that begins in a content view (the paging controller uses it to
// hide its bars).
class ReaderContentViewDelegate {
  public:
    virtual ~ReaderContentViewDelegate() = default;
    // The touch's location in window coordinates.
    virtual void contentView(ReaderContentView& contentView, platform::Point touchesBegan) = 0;
};

}  // namespace vellora
