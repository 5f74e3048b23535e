#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/OperationQueue.h"
#include "platform/ui/Image.h"

namespace vellora {

class ReaderThumbRequest;

// The base of the two thumbnail operations (reading a stored file, rendering). Cancelling
// one stops it from handing its image to a view: the view's operation and the request's
// view are cleared and a waiting placeholder leaves the memory cache. A cancelled
// operation that is already running still finishes its work.
class ReaderThumbOperation : public platform::Operation {
  public:
    explicit ReaderThumbOperation(std::string guid) : guid_(std::move(guid)) {}

    const std::string& guid() const { return guid_; }
    virtual const std::shared_ptr<ReaderThumbRequest>& request() const = 0;

    void cancel() override;

  protected:
    // Hands the image to the main thread, where the request's view shows it if the view
    // still wants exactly this image.
    void deliver(std::shared_ptr<const platform::Image> image) const;
    // Clears the view's operation if it is still this one.
    void finish() const;

  private:
    std::string guid_;
};

}  // namespace vellora
