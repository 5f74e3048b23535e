// Feeds arbitrary text to the bridge's input path: batch parsing, command entries,
// binary argument decoding and result encoding. Whatever the page sends, none of
// it may crash, and every command that is accepted must encode back to JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QuietLog.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"
#include "shell/VLRCommandEntryReader.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

using namespace vellora;

namespace {

// Whether an entry read with its arguments left as text is the command its whole text
// reads as (true too when the entry is read whole anyway).
bool sameCommandReadWhole(std::string_view text) {
    const auto entry = VLRCommandEntryReader::readEntry(text);
    const auto& lazy = entry.command;
    if (!lazy) {
        return true;
    }
    const auto whole = platform::JsonSerialization::read(
        text, platform::JsonSerialization::ReadStyle::ContainerOnly);
    const auto read =
        whole.value ? VLRInvokedUrlCommand::commandFromJson(*whole.value) : std::nullopt;
    // Halves of surrogate pairs are mended before the entry is read, not here.
    const bool mended =
        text.find("\\ud") != std::string_view::npos || text.find("\\uD") != std::string_view::npos;
    if (!read) {
        return mended;
    }
    return read->callbackId() == lazy->callbackId() && read->className() == lazy->className() &&
           read->methodName() == lazy->methodName() && read->arguments() == lazy->arguments();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();

    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto decoded = platform::Base64::decode(text)) {
        if (platform::Base64::decode(platform::Base64::encode(*decoded)) != decoded) {
            std::abort();
        }
    }

    // A batch and a single posted entry both go through the per-entry reader: a refused
    // entry must carry the reason, and an accepted one must make a command.
    auto entries = VLRCommandEntryReader::readBatch(text);
    entries.push_back(VLRCommandEntryReader::readEntry(text));
    for (const auto& entry : entries) {
        std::optional<VLRInvokedUrlCommand> command = entry.command;
        if (!command) {
            if (!entry.value) {
                if (entry.error.empty()) {
                    std::abort();
                }
                continue;
            }
            command = VLRInvokedUrlCommand::commandFromJson(*entry.value);
        }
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
    // An entry whose arguments stay text is the same command the whole text reads as:
    // the input as it is, and as one argument among enough others to be kept as text.
    std::string padded = "[\"cb\",\"S\",\"a\",[";
    padded.append(text);
    for (int i = 0; i < 1001; ++i) {
        padded += ",0";
    }
    padded += "]]";
    for (const std::string_view candidate : {text, std::string_view(padded)}) {
        if (!sameCommandReadWhole(candidate)) {
            std::abort();
        }
    }
    return 0;
}
