#pragma once

#include <memory>

#include "plugins/http/HTTPRequestSerializer.h"

namespace vellora {

// The body is the parameters' bytes as they are.
class BinaryRequestSerializer : public HTTPRequestSerializer {
  public:
    static std::unique_ptr<BinaryRequestSerializer> serializer() {
        return std::make_unique<BinaryRequestSerializer>();
    }

  protected:
    void requestBySerializingRequest(platform::HTTPTask::Request& request,
                                     const std::optional<Json>& parameters) const override;
};

}  // namespace vellora
