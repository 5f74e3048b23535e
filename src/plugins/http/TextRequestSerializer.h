#pragma once

#include <memory>

#include "plugins/http/HTTPRequestSerializer.h"

namespace vellora {

// The body is the UTF-8 of the parameters' "text" value.
class TextRequestSerializer : public HTTPRequestSerializer {
  public:
    static std::unique_ptr<TextRequestSerializer> serializer() {
        return std::make_unique<TextRequestSerializer>();
    }

  protected:
    void requestBySerializingRequest(platform::HTTPTask::Request& request,
                                     const std::optional<Json>& parameters) const override;
};

}  // namespace vellora
