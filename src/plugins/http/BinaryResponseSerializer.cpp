/*
 * Turns a response body into Base64; the status code decides only whether a failure flag and
 * decoded error text are added.
 */
#include "plugins/http/BinaryResponseSerializer.h"

#include "platform/foundation/Base64.h"

namespace vellora {

HTTPResponseOutcome BinaryResponseSerializer::responseObjectForResponse(
    const platform::HTTPURLResponse& response, const Bytes& data) const {
    HTTPResponseOutcome outcome;
    if (!acceptsStatusCode(response.statusCode)) {
        outcome.failed = true;
        outcome.errorBodyText = decodeResponseData(data, getEncoding(response));
    }
    // Reached after a refusal too, so failed outcomes also carry data.
    outcome.data = platform::Base64::encode(data);
    return outcome;
}

}  // namespace vellora
