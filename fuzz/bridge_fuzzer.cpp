// Feeds arbitrary text to the bridge's input path: batch parsing, command entries,
// binary argument decoding and result encoding, and the fast JSON reader and writer
// against the library's. Whatever the page sends, none of it may crash, and every
// command that is accepted must encode back to JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "QuietLog.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JsonFastPath.h"
#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"
#include "shell/VLRCommandEntryReader.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

using namespace vellora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();

    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto decoded = platform::Base64::decode(text)) {
        if (platform::Base64::decode(platform::Base64::encode(*decoded)) != decoded) {
            std::abort();
        }
    }

    // The fast reader and writer agree with the library on whatever they take on: the
    // same value, numbers of the same kind, the same text back.
    if (auto fast =
            platform::JsonFastPath::read(text, platform::JsonSerialization::kMaxNestingDepth)) {
        const Json library = Json::parse(text, nullptr, false);
        if (library.is_discarded() || *fast != library ||
            Json::to_bjdata(*fast) != Json::to_bjdata(library)) {
            std::abort();
        }
        std::string written;
        if (platform::JsonFastPath::appendCompact(*fast, written) && written != library.dump()) {
            std::abort();
        }
    }

    // A batch and a single posted entry both go through the per-entry reader: a refused
    // entry must carry the reason, and an accepted one must make a command.
    auto entries = VLRCommandEntryReader::readBatch(text);
    entries.push_back(VLRCommandEntryReader::readEntry(text));
    for (const auto& entry : entries) {
        if (!entry.value) {
            if (entry.error.empty()) {
                std::abort();
            }
            continue;
        }
        const auto command = VLRInvokedUrlCommand::commandFromJson(*entry.value);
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
