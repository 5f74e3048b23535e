// Feeds arbitrary text to the bridge's input path: batch parsing, command entries,
// binary argument decoding and result encoding. Whatever the page sends, none of
// it may crash, and every command that is accepted must encode back to JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Log.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRJSON.h"
#include "shell/VLRPluginResult.h"

using namespace vellora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        platform::Log::setSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;

    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto decoded = platform::Base64::decode(text)) {
        if (platform::Base64::decode(platform::Base64::encode(*decoded)) != decoded) {
            std::abort();
        }
    }

    const auto batch = vlr_JSONObject(text);
    if (!batch || !batch->is_array()) {
        return 0;
    }
    for (const auto& entry : *batch) {
        const auto command = VLRInvokedUrlCommand::commandFromJson(entry);
        if (!command) {
            continue;
        }
        // Arguments came from JSON text, and byte buffers go out as "ArrayBuffer"
        // objects: a multipart answer of them must always encode.
        const auto echoed = VLRPluginResult::resultWithStatusMessageAsMultipart(
            VLRCommandStatus::OK, command->arguments());
        if (!echoed.argumentsAsJSON()) {
            std::abort();
        }
        (void)command->argumentAtIndex(0, nullptr, VLRArgumentClass::Dictionary);
    }
    return 0;
}
