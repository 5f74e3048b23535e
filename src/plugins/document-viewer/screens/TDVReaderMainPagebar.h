#pragma once

#include <memory>

#include "plugins/document-viewer/screens/ReaderMainPagebar.h"

namespace vellora {

// The viewer's page bar.
class TDVReaderMainPagebar : public ReaderMainPagebar {
  public:
    // Factory: a new, laid-out bar, in a shared pointer.
    static std::shared_ptr<TDVReaderMainPagebar> initWithFrame(
        platform::Rect frame, const std::shared_ptr<ReaderDocument>& document);
    TDVReaderMainPagebar(platform::Rect frame, std::shared_ptr<ReaderDocument> document);
};

}  // namespace vellora
