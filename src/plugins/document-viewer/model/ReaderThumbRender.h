#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Geometry.h"
#include "plugins/document-viewer/model/ReaderThumbOperation.h"

namespace vellora {

// Renders a page thumbnail on the work queue, caches it in memory, hands it to the
// view, then stores it as a PNG in the document's thumbnail folder.
class ReaderThumbRender : public ReaderThumbOperation {
  public:
    explicit ReaderThumbRender(std::shared_ptr<ReaderThumbRequest> request);
    const std::shared_ptr<ReaderThumbRequest>& request() const override { return request_; }
    void main() override;

    // The thumbnail's size in points for a page whose displayed box is pageSize, fitted
    // to box: the page's long side fits, each side rounded down to an even number.
    static std::optional<platform::Size> thumbSizeForPage(platform::Size pageSize,
                                                          platform::Size box);

  private:
    std::shared_ptr<ReaderThumbRequest> request_;
};

}  // namespace vellora
