#pragma once

#include <memory>

#include "plugins/http/TextResponseSerializer.h"

namespace vellora {

// Bodies as Base64 text of their bytes; a refused response still carries its body text.
class BinaryResponseSerializer : public TextResponseSerializer {
  public:
    static std::unique_ptr<BinaryResponseSerializer> serializer() {
        return std::make_unique<BinaryResponseSerializer>();
    }

    HTTPResponseOutcome responseObjectForResponse(const platform::HTTPURLResponse& response,
                                                  const Bytes& data) const override;
};

}  // namespace vellora
