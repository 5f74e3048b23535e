#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/net/HTTPURLResponse.h"

namespace vellora {

// What a response serializer makes of a response: the value for "data", and when the
// response is not accepted, the failure with the body text it carries.
struct HTTPResponseOutcome {
    std::optional<std::string> data;
    bool failed = false;
    std::optional<std::string> errorBodyText;
};

// Bodies as text in the charset the response names; any content type, status 200-299.
class TextResponseSerializer {
  public:
    static std::unique_ptr<TextResponseSerializer> serializer() {
        return std::make_unique<TextResponseSerializer>();
    }
    virtual ~TextResponseSerializer() = default;

    // The converter name of the "charset" parameter of the response's "Content-Type";
    // nothing ("invalid") when it names none or one no converter knows.
    static std::optional<std::string> getEncoding(const platform::HTTPURLResponse& response);
    // The charset rule: with an encoding only that one, and only when it is one of the six
    // candidates; without, the first candidate that reads the bytes.
    static std::optional<std::string> decodeResponseData(
        const Bytes& data, const std::optional<std::string>& encoding);
    static bool acceptsStatusCode(int status) { return status >= 200 && status <= 299; }

    virtual HTTPResponseOutcome responseObjectForResponse(const platform::HTTPURLResponse& response,
                                                          const Bytes& data) const;
};

}  // namespace vellora
