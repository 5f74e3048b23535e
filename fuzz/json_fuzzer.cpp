// Reads arbitrary bytes as JSON with the program's own reader and with the JSON
// library's, writes what was read with the program's writer and the library's, and
// stops on any difference: a text one accepts and the other refuses,
// or a value read differently (number kinds included). The bridge reads every
// message from a page through the program's reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/JsonWriter.h"

using vellora::Json;
using vellora::platform::JsonSerialization;

namespace {

bool sameTree(const Json& a, const Json& b) {
    if (a.type() != b.type() || a.size() != b.size()) {
        return false;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameTree(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !sameTree(it.value(), *other)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = JsonSerialization::read(text, JsonSerialization::ReadStyle::AllowFragments);
    if (ours.error.find("nested deeper") != std::string_view::npos) {
        return 0;  // the library reader has no depth limit to compare with
    }
    if (text.find('\0') != std::string_view::npos) {
        return 0;  // the library reader takes a zero byte for the end of the text
    }
    const Json theirs = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (ours.value.has_value() == theirs.is_discarded()) {
        std::abort();  // accepted by one reader only
    }
    if (ours.value && !sameTree(*ours.value, theirs)) {
        std::abort();
    }
    // And what was read is written back as the library writes it.
    std::string written;
    if (ours.value && vellora::platform::JsonWriter::appendCompact(*ours.value, written) &&
        written != theirs.dump()) {
        std::abort();
    }
    return 0;
}
