/*
 * Puts an optional-returning layer over JsonSerialization: the value goes to the caller, while the
 * reason for a failure goes only to the log.
 */
#include "shell/VLRJSON.h"

#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"

namespace vellora {

using platform::JsonSerialization;
using platform::Log;

std::optional<std::string> vlr_JSONString(const Json& arrayOrDictionary) {
    // Decides both the layout and the wording of the log line. Anything that is not an object,
    // even a bare number, is treated as an array.
    const bool dictionary = arrayOrDictionary.is_object();
    auto written = JsonSerialization::write(arrayOrDictionary,
                                            dictionary ? JsonSerialization::WriteStyle::Pretty
                                                       : JsonSerialization::WriteStyle::Compact);
    if (!written.text && dictionary) {
        Log::format("NSDictionary JSONString error: {}", written.error);
    } else if (!written.text) {
        Log::format("NSArray JSONString error: {}", written.error);
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole text
    // would be copied.
    return std::move(written.text);
}

std::optional<Json> vlr_JSONObject(std::string_view text) {
    auto read = JsonSerialization::read(text, JsonSerialization::ReadStyle::ContainerOnly);
    if (!read.value) {
        // Cut: the text may be megabytes from a page.
        Log::format("NSString JSONObject error: {}, Malformed Data: {}", Log::excerpt(read.error),
                    Log::excerpt(text));
    }
    return std::move(read.value);
}

// The text null parses to a JSON null, so callers must test the optional itself to tell that from
// a failure.
std::optional<Json> vlr_JSONFragment(std::string_view text) {
    auto read = JsonSerialization::read(text, JsonSerialization::ReadStyle::AllowFragments);
    if (!read.value) {
        Log::format("NSString JSONObject error: {}", Log::excerpt(read.error));
    }
    return std::move(read.value);
}

}  // namespace vellora
