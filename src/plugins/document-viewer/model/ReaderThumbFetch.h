#pragma once

#include <memory>

#include "plugins/document-viewer/model/ReaderThumbOperation.h"

namespace vellora {

// Reads a stored thumbnail PNG on the load queue; when there is none, or it does not
// decode, queues a ReaderThumbRender for the same request instead.
class ReaderThumbFetch : public ReaderThumbOperation {
  public:
    explicit ReaderThumbFetch(std::shared_ptr<ReaderThumbRequest> request);
    const std::shared_ptr<ReaderThumbRequest>& request() const override { return request_; }
    void main() override;

  private:
    std::shared_ptr<ReaderThumbRequest> request_;
};

}  // namespace vellora
