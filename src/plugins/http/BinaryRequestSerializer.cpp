/*
 * Sends byte-buffer parameters as the request body, or hands them to form encoding when the method
 * carries its parameters in the URL.
 */
#include "plugins/http/BinaryRequestSerializer.h"

namespace vellora {

void BinaryRequestSerializer::requestBySerializingRequest(
    platform::HTTPTask::Request& request, const std::optional<Json>& parameters) const {
    if (carriesParametersInURL(request.method)) {
        encodeAsForm(request, parameters);
        return;
    }
    if (!parameters || parameters->is_null()) {
        return;
    }
    // Checked before the header and body are touched, so a throw leaves both unchanged.
    if (!parameters->is_binary()) {
        throw HTTPRequestBuildError("The data for \"raw\" must be a byte buffer.");
    }
    // A Content-Type already present wins over this default.
    if (!hasHeader(request, "Content-Type")) {
        request.headers.emplace_back("Content-Type", "application/octet-stream");
    }
    const auto& bytes = parameters->get_binary();
    request.body = platform::HTTPBody::fromBytes(Bytes(bytes.begin(), bytes.end()));
}

}  // namespace vellora
