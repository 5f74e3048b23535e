/*
 * Sends the "text" string of the parameters as the body, leaves a request without parameters
 * bodiless, and lets GET, HEAD and DELETE carry the parameters in the URL.
 */
#include "plugins/http/TextRequestSerializer.h"

namespace vellora {

void TextRequestSerializer::requestBySerializingRequest(
    platform::HTTPTask::Request& request, const std::optional<Json>& parameters) const {
    if (carriesParametersInURL(request.method)) {
        encodeAsForm(request, parameters);
        return;
    }
    if (!parameters || parameters->is_null()) {
        return;
    }
    const auto text = parameters->is_object() ? parameters->find("text") : parameters->end();
    // The order of the tests matters: text is dereferenced only when it is known to point at a
    // member.
    if (!parameters->is_object() || text == parameters->end() || !text->is_string()) {
        throw HTTPRequestBuildError(
            "The data for \"utf8\" must be an object with a \"text\" string.");
    }
    if (!hasHeader(request, "Content-Type")) {
        request.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    }
    const auto& utf8 = text->get_ref<const std::string&>();
    request.body = platform::HTTPBody::fromBytes(Bytes(utf8.begin(), utf8.end()));
}

}  // namespace vellora
