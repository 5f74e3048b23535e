#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {

// Reads the command entries that script posts, each on its own, so that an entry
// the reader refuses costs only its own call and its callback can still be told.
class VLRCommandEntryReader {
  public:
    struct Entry {
        std::optional<Json> value;  // the decoded entry; absent when refused
        // Of an entry read from text that has the shape of one: the command itself, its
        // arguments left as text until asked for (and `value` absent).
        std::optional<VLRInvokedUrlCommand> command;
        // Of a refused entry, when its first element could still be read as one.
        std::optional<std::string> callbackId;
        std::string error;  // why it was refused
    };

    // The entries of a batch, the JSON text of an array of entries, in order. Text
    // that is no array gives no entries (with a log line).
    static std::deque<Entry> readBatch(std::string_view text);
    // One entry from its JSON text.
    static Entry readEntry(std::string_view text);
    // One entry that arrived as a value; refused when nested too deeply to handle.
    // Depth is checked before anything copies it: copies recurse once per level.
    static Entry readEntry(const Json& value);
};

}  // namespace vellora
